// The error of the language-model library. Each kind prints a fixed text; an
// error that came from an HTTP status also carries the status for retry rules.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace vorl::llm {

struct LlmError {
  enum class Kind : std::uint8_t {
    ApiRequest,       // "API request failed: {}"
    Json,             // "JSON parsing error: {}"
    Http,             // "HTTP error: {}"
    StreamAborted,    // "Stream aborted"
    Provider,         // "Provider error: {}"
    ImageProcessing,  // "Image processing error: {}"
    Authentication,   // "Authentication error: {}"
    NotRegistered,    // "Provider not registered for {}" (detail: the Api's display name)
  };

  Kind kind = Kind::Provider;
  std::string detail;              // the payload text; empty for StreamAborted
  std::optional<int> http_status;  // set when a response status caused the error

  [[nodiscard]] std::string text() const;

  static LlmError api_request(std::string message, std::optional<int> status = std::nullopt);
  static LlmError json(std::string reader_error);
  static LlmError http(std::string client_error, std::optional<int> status = std::nullopt);
  static LlmError stream_aborted();
  static LlmError provider(std::string message);
  static LlmError image_processing(std::string message);
  static LlmError authentication(std::string message);
  static LlmError not_registered(std::string api_display_name);

  bool operator==(const LlmError&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LlmError& error);

}  // namespace vorl::llm
