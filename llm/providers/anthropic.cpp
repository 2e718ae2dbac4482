// The Messages request pipeline.
#include "llm/providers/anthropic.hpp"

#include "base/http/plain_http_warning.hpp"
#include "base/http/status.hpp"
#include "base/json/value.hpp"
#include "base/log.hpp"
#include "llm/providers/anthropic_headers.hpp"
#include "llm/providers/anthropic_json_reply.hpp"
#include "llm/providers/anthropic_request.hpp"
#include "llm/providers/anthropic_stream_opening.hpp"
#include "llm/providers/provider_request.hpp"
#include "llm/registry.hpp"

namespace vorl::llm::providers {
namespace {

// Sends one Messages request and turns the answer into an event stream. The key is settled first,
// then the body and URL are built, logged and posted, and the status decides between an error and
// a reply. A successful reply is read whole when its content type names JSON alone; otherwise the
// open response is handed on to be read as events.
constexpr std::string_view kLogTarget = "vorl_ai_llm::providers::anthropic";

base::http::Request build_request(const std::string& url, const std::string& key, std::string body) {
  auto request = base::http::Request::post(url);
  set_anthropic_headers(request, key);
  request.set_body(std::move(body));
  return request;
}

// Gives an empty string when the header is absent or holds a byte other than tab and 0x20 to 0x7E,
// so one accented letter empties the whole value. In stream() an empty value names no JSON and so
// leads to the streaming path.
std::string printable_content_type(const base::http::Response& response) {
  auto value = response.header("content-type");
  if (!value) return {};
  for (unsigned char c : *value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return {};
  }
  return std::string(*value);
}

}  // namespace

std::optional<std::string> resolve_anthropic_key(const Model& model, const StreamOptions& options) {
  if (options.api_key) return *options.api_key;
  if (auto key = catalogue_key(model.headers)) return key;
  if (model.api == Api::AnthropicMessages) {
    if (auto key = key_from_env("ANTHROPIC_API_KEY")) return key;
  }
  if (auto key = key_from_authorization(model.headers)) return key;
  return key_from_authorization(options.headers);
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
  log_request_body(*log, url, body);
  auto request = build_request(url, *key, base::json::to_json_text(body));
  base::http::warn_if_plain_http(model.base_url);

  auto sent = send_request(client_, request, options.cancel_token);
  if (!sent) return std::unexpected(std::move(sent.error()));
  base::http::Response& response = sent->response;

  int status = response.status();
  log->info("[LLM Response] Status: {}", base::http::status_line(status));
  // Comes before the look at the content type, because an error reply in JSON would otherwise be
  // parsed as a finished message.
  if (status < 200 || status > 299) {
    return std::unexpected(refusal_error(*log, response, "Anthropic API error: ", true));
  }
  std::string content_type = printable_content_type(response);
  log->info("[LLM Response] Content-Type: {}", content_type);
  // The body asks for a stream, but a server may still answer with one document.
  // "application/json; charset=utf-8" takes this branch, while a value naming both types counts as
  // a stream.
  if (content_type.find("application/json") != std::string::npos &&
      content_type.find("text/event-stream") == std::string::npos) {
    log->info("[LLM Response] Non-streaming response detected, processing as complete message");
    return read_non_streamed_reply(response, model);
  }
  log->info("[LLM Response] Streaming response received successfully");
  // With a token, the transport goes along with the response to the stream that can be cancelled.
  if (options.cancel_token) {
    return open_anthropic_compat_stream_with_cancel(std::move(response), model, *options.cancel_token,
                                                    std::move(*sent->transport));
  }
  return open_anthropic_compat_stream(std::move(response), model);
}

}  // namespace vorl::llm::providers
