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

}  // namespace vorl::llm::providers
