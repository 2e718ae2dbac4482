// Texts of the language-model library's errors.
#include "llm/error.hpp"

#include <utility>

namespace vorl::llm {

// Builds errors through one factory per kind and prints them as a fixed prefix chosen by kind,
// followed by the detail. The HTTP status is carried beside the text and never printed by itself,
// so a caller who wants it visible must put it in the message too.
std::string LlmError::text() const {
  switch (kind) {
    case Kind::ApiRequest: return "API request failed: " + detail;
    case Kind::Json: return "JSON parsing error: " + detail;
    case Kind::Http: return "HTTP error: " + detail;
    case Kind::StreamAborted: return "Stream aborted";
    case Kind::Provider: return "Provider error: " + detail;
    case Kind::ImageProcessing: return "Image processing error: " + detail;
    case Kind::Authentication: return "Authentication error: " + detail;
    case Kind::NotRegistered: return "Provider not registered for " + detail;
  }
  // Reached only if kind holds a value outside the enumerators, as each case above returns.
  return detail;
}

LlmError LlmError::api_request(std::string m, std::optional<int> status) {
  // The braces fill kind, detail and http_status by position, so the factories depend on the field
  // order in the header.
  return {Kind::ApiRequest, std::move(m), status};
}
LlmError LlmError::json(std::string e) { return {Kind::Json, std::move(e), std::nullopt}; }
LlmError LlmError::http(std::string e, std::optional<int> status) {
  return {Kind::Http, std::move(e), status};
}
LlmError LlmError::stream_aborted() { return {Kind::StreamAborted, {}, std::nullopt}; }
LlmError LlmError::provider(std::string m) { return {Kind::Provider, std::move(m), std::nullopt}; }
LlmError LlmError::image_processing(std::string m) {
  return {Kind::ImageProcessing, std::move(m), std::nullopt};
}
LlmError LlmError::authentication(std::string m) {
  return {Kind::Authentication, std::move(m), std::nullopt};
}

LlmError LlmError::not_registered(std::string api) {
  return {Kind::NotRegistered, std::move(api), std::nullopt};
}

std::ostream& operator<<(std::ostream& out, const LlmError& error) { return out << error.text(); }

}  // namespace vorl::llm
