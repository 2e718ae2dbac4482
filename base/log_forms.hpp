// How log lines write ids, optional values, lists and durations: ids cut
// to their first 8 bytes, optional texts as None or Some("…"), lists as
// ["a", "b"].
#pragma once

#include <chrono>
#include <optional>
#include <span>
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
// ["a", "b"]: each text quoted as debug_quoted does, then ", " between them.
[[nodiscard]] std::string debug_quoted_list(std::span<const std::string> texts);

}  // namespace vorl::base
