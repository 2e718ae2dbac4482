// Standard reason phrases of HTTP status codes, for status lines in logs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorl::base::http {

inline constexpr std::string_view kUnknownReason = "Unknown";
inline constexpr std::string_view kUnknownStatusCode = "<unknown status code>";

// The standard phrase ("Not Found" for 404), or nothing for a code without one.
[[nodiscard]] std::optional<std::string_view> reason_phrase(int status);

// "404 Not Found"; "299 Unknown" for a code without a phrase (response-head lines).
[[nodiscard]] std::string status_with_reason(int status);
// "404 Not Found"; "299 <unknown status code>" (request-side status lines).
[[nodiscard]] std::string status_line(int status);

}  // namespace vorl::base::http
