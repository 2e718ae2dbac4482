// The Messages request pipeline.
#include "llm/providers/anthropic.hpp"

#include "base/http/plain_http_warning.hpp"
#include "base/http/status.hpp"
#include "base/json/value.hpp"
#include "base/log.hpp"
#include "llm/providers/anthropic_json_reply.hpp"
#include "llm/providers/anthropic_request.hpp"
#include "llm/providers/anthropic_stream_opening.hpp"
#include "llm/providers/chat_provider.hpp"
#include "llm/providers/log_redaction.hpp"
#include "llm/registry.hpp"

namespace vorl::llm::providers {
namespace {

constexpr std::string_view kLogTarget = "vorl_ai_llm::providers::anthropic";

std::optional<std::string> header_key(const std::optional<std::map<std::string, std::string>>& headers) {
  if (!headers) return std::nullopt;
  auto entry = headers->find("Authorization");
  if (entry == headers->end()) return std::nullopt;
  std::string_view value = entry->second;
  if (value.size() >= 7 && value.starts_with("Bearer ")) value.remove_prefix(7);
  return std::string(value);
}

base::http::Request build_request(const std::string& url, const std::string& key, std::string body) {
  auto request = base::http::Request::post(url);
  request.add_header("authorization", "Bearer " + key);
  request.add_header("x-api-key", key);
  request.add_header("content-type", "application/json");
  request.add_header("anthropic-version", "2023-06-01");
  request.add_header("user-agent", get_user_agent());
  request.set_body(std::move(body));
  return request;
}

std::string printable_content_type(const base::http::Response& response) {
  auto value = response.header("content-type");
  if (!value) return {};
  for (unsigned char c : *value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return {};
  }
  return std::string(*value);
}

LlmError refusal(spdlog::logger& log, base::http::Response& response) {
  int status = response.status();
  auto text = response.read_text();
  if (!text) return LlmError::http(text.error().message, status);
  log.info("[LLM Response] Error body: {}", *text);
  return LlmError::api_request("Anthropic API error: " + *text, status);
}

}  // namespace

std::optional<std::string> resolve_anthropic_key(const Model& model, const StreamOptions& options) {
  if (options.api_key) return *options.api_key;
  if (model.api == Api::AnthropicMessages) {
    if (auto key = key_from_env("ANTHROPIC_API_KEY")) return key;
  }
  if (auto key = header_key(model.headers)) return key;
  return header_key(options.headers);
}

std::expected<EventStreamPtr, LlmError> AnthropicCompatProvider::stream(
    const Model& model, const Context& context, const StreamOptions& options) const {
  auto key = resolve_anthropic_key(model, options);
  if (!key) {
    return std::unexpected(LlmError::api_request(
        "API key not found. Set ANTHROPIC_API_KEY env var or provide via StreamOptions"));
  }
  auto log = base::log::get(kLogTarget);
  JsonValue body = build_anthropic_body(model, context, options);
  std::string url = anthropic_messages_url(model.base_url);
  if (log->should_log(spdlog::level::info)) {
    log->info("[LLM Request] POST {}\n{}", url,
              base::json::to_json_text(shorten_base64_for_log(body), base::json::Style::Pretty));
  }
  auto request = build_request(url, *key, base::json::to_json_text(body));
  base::http::warn_if_plain_http(model.base_url);

  // The caller's token reaches the transport only once the stream opens:
  // sending and reading a refusal or a JSON reply are not cancelled.
  std::optional<base::CancelToken> transport;
  if (options.cancel_token) transport.emplace();
  auto response = transport ? client_.send(request, *transport) : client_.send(request);
  if (!response) return std::unexpected(LlmError::http(response.error().message));

  int status = response->status();
  log->info("[LLM Response] Status: {}", base::http::status_line(status));
  if (status < 200 || status > 299) return std::unexpected(refusal(*log, *response));
  std::string content_type = printable_content_type(*response);
  log->info("[LLM Response] Content-Type: {}", content_type);
  if (content_type.find("application/json") != std::string::npos &&
      content_type.find("text/event-stream") == std::string::npos) {
    log->info("[LLM Response] Non-streaming response detected, processing as complete message");
    return read_non_streamed_reply(*response, model);
  }
  log->info("[LLM Response] Streaming response received successfully");
  if (options.cancel_token) {
    return open_anthropic_compat_stream_with_cancel(std::move(*response), model,
                                                    *options.cancel_token, std::move(*transport));
  }
  return open_anthropic_compat_stream(std::move(*response), model);
}

}  // namespace vorl::llm::providers
