// Request steps shared by both wire protocols.
#include "llm/providers/provider_request.hpp"

#include <cstdlib>
#include <stop_token>

#include "base/json/value.hpp"
#include "base/utf8.hpp"
#include "llm/providers/log_redaction.hpp"

namespace vorl::llm::providers {

// Gathers the steps around one HTTP exchange: finding a key, logging the body, sending, and
// turning a refusal into an error. The key helpers return nothing when a source does not apply, so
// callers can chain them in order of preference. Sending hands back the response with its own
// cancel token, separate from the caller's.
std::optional<std::string> key_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> key_from_authorization(
    const std::optional<std::map<std::string, std::string>>& headers) {
  if (!headers) return std::nullopt;
  auto entry = headers->find("Authorization");
  if (entry == headers->end()) return std::nullopt;
  std::string_view value = entry->second;
  // The match is case-sensitive: "Bearer abc" becomes "abc", while "bearer abc" stays whole.
  if (value.size() >= 7 && value.starts_with("Bearer ")) value.remove_prefix(7);
  return std::string(value);
}

std::optional<std::string> catalogue_key(
    const std::optional<std::map<std::string, std::string>>& model_headers) {
  auto key = key_from_authorization(model_headers);
  if (!key || key->empty()) return std::nullopt;
  return key;
}

void log_request_body(spdlog::logger& log, std::string_view url, const JsonValue& body) {
  // Checked first so that a disabled log does not cost a copy and a serialisation of the whole
  // body.
  if (!log.should_log(spdlog::level::info)) return;
  log.info("[LLM Request] POST {}\n{}", url,
           base::json::to_json_text(shorten_base64_for_log(body), base::json::Style::Pretty));
}

std::expected<SentRequest, LlmError> send_request(const base::http::Client& client,
                                                  const base::http::Request& request,
                                                  const std::optional<base::CancelToken>& cancel) {
  if (!cancel) {
    auto response = client.send(request);
    if (!response) return std::unexpected(LlmError::http(response.error().message));
    return SentRequest{std::move(*response), std::nullopt};
  }
  base::CancelToken transport;
  std::expected<base::http::Response, base::http::Error> response = std::unexpected(base::http::Error{});
  {
    // The link to the caller's token lasts for this block only. If that token is already stopped,
    // the callback runs at once; leaving the block unregisters it before the response is looked
    // at.
    const std::stop_callback forward(cancel->stop_token(), [transport]() noexcept { transport.cancel(); });
    response = client.send(request, transport);
  }
  // A cancel matters only when the send failed; a response that arrived anyway is still returned.
  if (!response && cancel->is_cancelled()) return std::unexpected(LlmError::http("Request was aborted"));
  if (!response) return std::unexpected(LlmError::http(response.error().message));
  return SentRequest{std::move(*response), std::move(transport)};
}

LlmError refusal_error(spdlog::logger& log, base::http::Response& response,
                       std::string_view prefix, bool log_body) {
  int status = response.status();
  auto text = response.read_text();
  if (!text) return LlmError::http(text.error().message, status);
  if (log_body) log.info("[LLM Response] Error body: {}", *text);
  return LlmError::api_request(std::string(prefix) + *text, status);
}

}  // namespace vorl::llm::providers
