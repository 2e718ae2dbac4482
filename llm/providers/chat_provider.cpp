// The chat-completions request pipeline.
#include "llm/providers/chat_provider.hpp"

#include <cmath>
#include <cstdlib>

#include "base/http/plain_http_warning.hpp"
#include "base/http/status.hpp"
#include "base/json/value.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "llm/providers/log_redaction.hpp"
#include "llm/providers/request_body.hpp"
#include "llm/providers/stream_opening.hpp"
#include "llm/registry.hpp"

namespace vorl::llm::providers {
namespace {

base::http::Request build_request(const ChatProviderSettings& settings, const Model& model,
                                  const std::string& key, std::string body) {
  auto request = base::http::Request::post(model.base_url + "/chat/completions");
  request.add_header("Authorization", "Bearer " + key);
  if (settings.send_user_agent) request.set_header("User-Agent", get_user_agent());
  request.set_body(std::move(body), "application/json");
  return request;
}

void log_request(const ChatProviderSettings& settings, spdlog::logger& log, const Model& model,
                 const JsonValue& body) {
  if (settings.log_before_request) settings.log_before_request(log, body);
  if (!log.should_log(spdlog::level::info)) return;
  log.info("[LLM Request] POST {}/chat/completions\n{}", model.base_url,
           base::json::to_json_text(shorten_base64_for_log(body), base::json::Style::Pretty));
}

std::expected<base::http::Response, LlmError> send(const base::http::Client& client,
                                                   const base::http::Request& request,
                                                   const std::optional<base::CancelToken>& transport) {
  auto response = transport ? client.send(request, *transport) : client.send(request);
  if (!response) return std::unexpected(LlmError::http(response.error().message));
  return std::move(*response);
}

LlmError refusal(const ChatProviderSettings& settings, spdlog::logger& log,
                 base::http::Response& response) {
  int status = response.status();
  auto text = response.read_text();
  if (!text) return LlmError::http(text.error().message, status);
  if (settings.log_response_lines) log.info("[LLM Response] Error body: {}", *text);
  std::string message = std::string(settings.refusal_prefix) + *text;
  if (settings.warn_refusal) log.warn("{}", message);
  return LlmError::api_request(std::move(message), status);
}

}  // namespace

std::optional<std::string> key_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

JsonValue build_chat_body(const ChatProviderSettings& settings, const Model& model,
                          const Context& context, const StreamOptions& options) {
  JsonValue body = JsonValue::object();
  body["model"] = model.id;
  body["messages"] = openai_messages_to_array(convert_messages_openai(context));
  body["stream"] = true;
  if (auto temperature = options.temperature ? options.temperature : settings.default_temperature) {
    double wide = *temperature;
    body["temperature"] = std::isfinite(wide) ? JsonValue(wide) : JsonValue(nullptr);
  }
  if (options.max_tokens) body["max_tokens"] = *options.max_tokens;
  // Services refuse an empty tool list, and a tool choice without tools.
  if (context.tools && !context.tools->empty()) {
    body["tools"] = json_values_to_array(tools_to_openai_values(*context.tools));
    if (settings.tool_choice_auto) body["tool_choice"] = "auto";
  }
  if (settings.add_thinking && options.thinking_level) {
    settings.add_thinking(body, *options.thinking_level);
  }
  return body;
}

std::expected<EventStreamPtr, LlmError> ChatCompletionsProvider::stream(
    const Model& model, const Context& context, const StreamOptions& options) const {
  auto key = settings_.resolve_key(model, options);
  if (!key) return std::unexpected(LlmError::api_request(std::string(settings_.missing_key_error)));
  auto log = base::log::get(settings_.log_target);
  JsonValue body = build_chat_body(settings_, model, context, options);
  log_request(settings_, *log, model, body);
  auto request = build_request(settings_, model, *key, base::json::to_json_text(body));
  base::http::warn_if_plain_http(model.base_url);

  // The caller's token is tied to the transport only once the stream opens:
  // sending and reading a refusal are not cancelled.
  std::optional<base::CancelToken> transport;
  if (options.cancel_token) transport.emplace();
  auto response = send(client_, request, transport);
  if (!response) return std::unexpected(std::move(response.error()));

  int status = response->status();
  if (settings_.log_response_lines) {
    log->info("[LLM Response] Status: {}", base::http::status_line(status));
  }
  if (status < 200 || status > 299) return std::unexpected(refusal(settings_, *log, *response));
  if (settings_.log_response_lines) {
    log->info("[LLM Response] Streaming response received successfully");
  }
  if (options.cancel_token) {
    return open_openai_compat_stream_with_cancel(std::move(*response), model, *options.cancel_token,
                                                 std::move(*transport));
  }
  return open_openai_compat_stream(std::move(*response), model);
}

}  // namespace vorl::llm::providers
