// Server-sent-event bodies for tests: payloads turned into an event stream and
// cut into chunks at chosen places (inside a UTF-8 character, between CR and LF).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorl::testing {

enum class LineEnd { Lf, CrLf };

struct SseEvent {
  // A bare payload reads as an unnamed event.
  SseEvent(std::string data) : data(std::move(data)) {}  // NOLINT(google-explicit-constructor)
  SseEvent(const char* data) : data(data) {}             // NOLINT(google-explicit-constructor)
  SseEvent(std::string event, std::string data) : event(std::move(event)), data(std::move(data)) {}
  std::string event;  // empty: no "event:" line
  std::string data;   // a payload with line breaks becomes several "data:" lines
};

// "event: {event}" when named, "data: {line}" per line of the payload, then a
// blank line; every line ended by `line_end`.
[[nodiscard]] std::string sse_text(const std::vector<SseEvent>& events, LineEnd line_end = LineEnd::Lf);

// `text` cut at the given byte offsets (ascending; offsets past the end ignored).
[[nodiscard]] std::vector<std::string> split_at(std::string_view text, std::vector<std::size_t> cuts);
// `text` in pieces of `size` bytes, the last one shorter.
[[nodiscard]] std::vector<std::string> split_every(std::string_view text, std::size_t size);
// Offsets one byte into every multi-byte UTF-8 character of `text`.
[[nodiscard]] std::vector<std::size_t> cuts_inside_characters(std::string_view text);

}  // namespace vorl::testing
