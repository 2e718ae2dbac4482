// Retry classification and pauses.
#include "agent/retry.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "base/unicode_text.hpp"

namespace vorl::agent {

// Decides from a failure's text and status whether to try again, and for how long to pause first.
// A status that is transient by itself settles the matter; otherwise the text is searched for
// markers. The functions keep no state, so the caller counts the attempts.
bool is_retryable_error(std::string_view text) {
  static constexpr std::array<std::string_view, 11> kMarkers = {
      "529",     "rate limit", "overloaded", "502",     "503",                "504",
      "timeout", "connection", "network",    "temporary failure", "service unavailable"};
  // The markers are written in lower case, so folding the text is enough.
  const std::string lower = base::lower_case(text);
  for (std::string_view marker : kMarkers) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

bool is_retryable_failure(std::string_view text, std::optional<int> http_status) {
  if (http_status && (*http_status == 429 || (*http_status >= 500 && *http_status <= 599))) {
    return true;
  }
  return is_retryable_error(text);
}

bool is_tool_call_sequence_error(std::string_view text) {
  return text.find("tool call result does not follow tool call") != std::string_view::npos ||
         text.find("(2013)") != std::string_view::npos ||
         text.find("invalid params, tool call") != std::string_view::npos;
}

std::uint64_t retry_pause_ms(const RetryConfig& config, std::uint64_t attempt) {
  // Attempts count from 1: with a base of 1000 and a multiplier of 2, attempt 1 gives 1000 and
  // attempt 3 gives 4000.
  const auto exponent = static_cast<std::int32_t>(attempt - 1);
  const double raw =
      static_cast<double>(config.base_delay_ms) * std::pow(config.multiplier, exponent);
  std::uint64_t pause = 0;
  // Sorted out while still a double, because converting NaN, a negative number or 2^64 and above
  // to the integer type is undefined.
  if (std::isnan(raw) || raw <= 0.0) {
    pause = 0;
  } else if (raw >= 18446744073709551616.0) {
    pause = std::numeric_limits<std::uint64_t>::max();
  } else {
    pause = static_cast<std::uint64_t>(raw);
  }
  return pause < config.max_delay_ms ? pause : config.max_delay_ms;
}

}  // namespace vorl::agent
