// The retry policy of a model call and the rules that read failure texts:
// whether a failure may be tried again, the pause before the next attempt,
// and whether a provider complains about the order of tool calls and results.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorl::agent {

struct RetryConfig {
  std::uint64_t max_attempts = 8;  // the first attempt included
  std::uint64_t base_delay_ms = 1000;
  std::uint64_t max_delay_ms = 30000;
  double multiplier = 2.0;
  bool operator==(const RetryConfig&) const = default;
};

// The text names a transient failure ("503", "rate limit", "connection", ...,
// case-insensitive, as plain substrings).
[[nodiscard]] bool is_retryable_error(std::string_view text);

// As is_retryable_error, and a reply status of 429 or 5xx is transient
// whatever its body says.
[[nodiscard]] bool is_retryable_failure(std::string_view text, std::optional<int> http_status);

// Case-sensitive: the provider rejected the order of tool calls and results.
[[nodiscard]] bool is_tool_call_sequence_error(std::string_view text);

// The pause after failed attempt `attempt` (1 for the first), in ms.
[[nodiscard]] std::uint64_t retry_pause_ms(const RetryConfig& config, std::uint64_t attempt);

}  // namespace vorl::agent
