// What the chat-completions and the Messages request pipelines do alike
// before a reply is read: the key sources, the request log line, sending
// with a transport token of the request's own, and refusals.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "base/cancel.hpp"
#include "base/http/client.hpp"
#include "base/http/response.hpp"
#include "llm/error.hpp"
#include "llm/json_value.hpp"

namespace vorl::llm::providers {

// The value of an environment variable as a key: set and valid UTF-8, an
// empty value included.
[[nodiscard]] std::optional<std::string> key_from_env(const char* name);

// The value stored under exactly "Authorization" (a differently cased name
// does not count), less a leading "Bearer ".
[[nodiscard]] std::optional<std::string> key_from_authorization(
    const std::optional<std::map<std::string, std::string>>& headers);

// The key of the variable the catalogue names for the model (`api_key_env`),
// which the model carries in its Authorization header; nothing when that is
// empty (the variable unset), so that a provider's own variables come next.
[[nodiscard]] std::optional<std::string> catalogue_key(
    const std::optional<std::map<std::string, std::string>>& model_headers);

// "[LLM Request] POST {url}" and the pretty body, image data cut, at info.
void log_request_body(spdlog::logger& log, std::string_view url, const JsonValue& body);

struct SentRequest {
  base::http::Response response;
  // The token the request went with, when the reply is to be a cancellable
  // stream: the caller's token cancels it while the head is awaited (a model
  // that never answers ends at once), and again once the stream opens, so
  // that reading a refusal or a JSON reply is never cancelled.
  std::optional<base::CancelToken> transport;
};

// An Http error when the request cannot be sent or its head not read;
// "Request was aborted" when `cancel` ended the wait.
[[nodiscard]] std::expected<SentRequest, LlmError> send_request(const base::http::Client& client,
                                                                const base::http::Request& request,
                                                                const std::optional<base::CancelToken>& cancel);

// The error of a non-success reply: ApiRequest "{prefix}{body}" with the
// status, or Http when the body cannot be read. With `log_body` the body is
// logged at info as "[LLM Response] Error body: {}".
[[nodiscard]] LlmError refusal_error(spdlog::logger& log, base::http::Response& response,
                                     std::string_view prefix, bool log_body);

}  // namespace vorl::llm::providers
