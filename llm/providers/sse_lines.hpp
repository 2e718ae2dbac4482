// The line layer of a server-sent-event body: bytes in, complete text lines
// out. Shared by the chat-completions and Messages stream parsers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorl::llm::providers {

// Not thread-safe; one reader per body. Cost is linear in the body length: each
// byte is validated once and scanned for a line feed once.
class SseLineReader {
 public:
  // What one fed chunk decoded to; `partial` when some bytes stayed undecoded.
  struct Decoded {
    std::string_view text;
    bool partial = false;
  };

  // Decodes the chunk's bytes after those still pending: the longest valid
  // UTF-8 prefix is taken; a character cut off at the end waits for the next
  // chunk; a byte that can never start a valid character is dropped. The view
  // lives until the next call.
  Decoded feed(std::string_view chunk);

  // The next complete line without its line feed (and without a carriage
  // return before it), or nothing until more arrives. The view lives until
  // the next feed.
  std::optional<std::string_view> next_line();

  // All decoded text so far, in arrival order, as the pieces it came in (kept
  // apart so a long reply is never copied into ever larger buffers).
  [[nodiscard]] const std::vector<std::string>& transcript_pieces() const { return transcript_; }
  [[nodiscard]] std::string transcript() const;

 private:
  std::string pending_;     // bytes of a character not yet complete
  std::string decoded_;     // text decoded by the last feed
  std::string lines_;       // decoded text not yet handed out as lines
  std::size_t line_start_ = 0;
  std::size_t scan_from_ = 0;  // where the search for the next line feed resumes
  std::vector<std::string> transcript_;
};

// The payload of an event-stream "data:" line ("data: " loses its blank), or
// nothing for any other line.
[[nodiscard]] std::optional<std::string_view> sse_data_payload(std::string_view line);

// One event's data as the parsers take it: the payload of one "data:" line,
// or those of several consecutive ones joined by line feeds.
struct SsePayload {
  std::string_view text;
  std::size_t lines = 1;
};

// Joins a payload a server wrote over several "data:" lines. A line whose
// payload closes every bracket it opens is handed out at once, as most
// services write one line an event; one that leaves a bracket or a string
// open waits for the event's next data lines until the brackets close, the
// event ends (a blank line or another field) or the body does. Comment lines
// leave the event open. Each byte is scanned once.
class SseDataJoiner {
 public:
  // The payload ready after this line, if any; the view lives until the next
  // call.
  std::optional<SsePayload> take(std::string_view line);
  // The payload still waiting when the body ends.
  std::optional<SsePayload> flush();

 private:
  void scan(std::string_view text);
  std::optional<SsePayload> hand_out();

  std::string joined_;
  std::string out_;
  std::size_t lines_ = 0;
  std::size_t depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

// Calls `each` with every line of a joined payload.
template <class Each>
void for_each_payload_line(std::string_view text, Each&& each) {
  while (true) {
    const std::size_t end = text.find('\n');
    each(text.substr(0, end));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

}  // namespace vorl::llm::providers
