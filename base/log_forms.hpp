// How log lines write ids, optional values and durations: ids cut to their
// first 8 bytes, optional texts as None or Some("…").
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vorl::base {

// The first `bytes` bytes, moved back to a character boundary.
[[nodiscard]] std::string_view short_text(std::string_view text, std::size_t bytes = 8);
// "text" with quotes, backslashes and control characters escaped.
[[nodiscard]] std::string debug_quoted(std::string_view text);
// A duration in the largest unit below which it is not (s, ms, µs, ns),
// with every significant decimal: "1.5ms", "2s", "250ns".
[[nodiscard]] std::string elapsed_text(std::chrono::nanoseconds elapsed);
// None, or Some("text").
[[nodiscard]] std::string debug_optional(const std::optional<std::string>& text);

}  // namespace vorl::base
