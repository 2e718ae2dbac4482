// The chat-completions request pipeline.
#include "llm/providers/chat_provider.hpp"

#include <cmath>

#include "base/http/plain_http_warning.hpp"
#include "base/http/status.hpp"
#include "base/json/value.hpp"
#include "base/log.hpp"
#include "llm/providers/request_body.hpp"
#include "llm/providers/stream_opening.hpp"
#include "llm/registry.hpp"

namespace vorl::llm::providers {
namespace {

// Turns one model call into a POST and hands back an open event stream. stream() resolves the key
// first, then build_chat_body makes JSON from the context and options, which is logged, wrapped in
// a request and sent. A missing key, a failed send or a status outside 200 to 299 returns an
// LlmError instead of a stream. Differences between services come from the settings row, so
// nothing here branches on a provider's name.
base::http::Request build_request(const ChatProviderSettings& settings, const Model& model,
                                  const std::string& key, std::string body) {
  auto request = base::http::Request::post(model.base_url + "/chat/completions");
  request.add_header("Authorization", "Bearer " + key);
  if (settings.send_user_agent) request.set_header("User-Agent", get_user_agent());
  request.set_body(std::move(body), "application/json");
  return request;
}

LlmError refusal(const ChatProviderSettings& settings, spdlog::logger& log,
                 base::http::Response& response) {
  LlmError error = refusal_error(log, response, settings.refusal_prefix, settings.log_response_lines);
  if (settings.warn_refusal && error.kind == LlmError::Kind::ApiRequest) log.warn("{}", error.detail);
  return error;
}

}  // namespace

JsonValue build_chat_body(const ChatProviderSettings& settings, const Model& model,
                          const Context& context, const StreamOptions& options) {
  JsonValue body = JsonValue::object();
  body["model"] = model.id;
  body["messages"] = openai_messages_to_array(convert_messages_openai(context));
  body["stream"] = true;
  if (settings.ask_for_usage) body["stream_options"] = JsonValue{{"include_usage", true}};
  // The caller's temperature wins over the row's default. With neither, the key is left out of the
  // body.
  if (auto temperature = options.temperature ? options.temperature : settings.default_temperature) {
    // Widening float to double shows the float's real value: 0.7F is sent as 0.699999988079071.
    double wide = *temperature;
    // JSON has no NaN or infinity, so such a value goes out as null.
    body["temperature"] = std::isfinite(wide) ? JsonValue(wide) : JsonValue(nullptr);
  }
  if (options.max_tokens) body["max_tokens"] = *options.max_tokens;
  // Services refuse an empty tool list, and a tool choice without tools.
  if (context.tools && !context.tools->empty()) {
    body["tools"] = json_values_to_array(tools_to_openai_values(*context.tools));
    if (settings.tool_choice_auto) body["tool_choice"] = "auto";
  }
  // The row's function writes its own keys into the body, so it can also replace keys set above.
  if (settings.add_thinking && options.thinking_level) {
    settings.add_thinking(body, *options.thinking_level);
  }
  return body;
}

std::expected<EventStreamPtr, LlmError> ChatCompletionsProvider::stream(
    const Model& model, const Context& context, const StreamOptions& options) const {
  auto key = settings_.resolve_key(model, options);
  // Returns before anything is logged or sent, so a call without a key never reaches the service.
  if (!key) return std::unexpected(LlmError::api_request(std::string(settings_.missing_key_error)));
  auto log = base::log::get(settings_.log_target);
  JsonValue body = build_chat_body(settings_, model, context, options);
  if (settings_.log_before_request) settings_.log_before_request(*log, body);
  log_request_body(*log, model.base_url + "/chat/completions", body);
  auto request = build_request(settings_, model, *key, base::json::to_json_text(body));
  base::http::warn_if_plain_http(model.base_url);

  // An error here means no response was obtained; a refusal by the service comes back as a
  // response and is judged by its status below.
  auto sent = send_request(client_, request, options.cancel_token);
  if (!sent) return std::unexpected(std::move(sent.error()));
  base::http::Response& response = sent->response;

  int status = response.status();
  if (settings_.log_response_lines) {
    log->info("[LLM Response] Status: {}", base::http::status_line(status));
  }
  if (status < 200 || status > 299) return std::unexpected(refusal(settings_, *log, response));
  if (settings_.log_response_lines) {
    log->info("[LLM Response] Streaming response received successfully");
  }
  // Both branches move the response out of sent, so it must not be read after this point.
  if (options.cancel_token) {
    return open_openai_compat_stream_with_cancel(std::move(response), model, *options.cancel_token,
                                                 std::move(*sent->transport));
  }
  return open_openai_compat_stream(std::move(response), model);
}

}  // namespace vorl::llm::providers
