// Gathering and showing skipped output.
#include "app/terminal/skipped_output.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/terminal/screen_tail.hpp"
#include "app/terminal/shell_session.hpp"

namespace vorl::app::terminal {
namespace {

// CAN ends a sequence the page was left inside; then colours and the other
// attributes are reset.
constexpr std::string_view kCleanSlate = "\x18\x1b[0m";
// Ends a line of which the rest was dropped.
constexpr std::string_view kCutMark = "\x1b[2m…\x1b[22m";

}  // namespace

SkippedOutput::SkippedOutput(const SequenceScanner& at_start, std::size_t kept_rows, bool mid_line)
    : modes_before_(at_start.private_modes()),
      rest_of_sequence_(at_start),
      in_rest_of_sequence_(!at_start.between_sequences()),
      mid_line_(mid_line),
      kept_rows_(kept_rows) {}

void SkippedOutput::add(std::string_view text) {
  bytes_ += text.size();
  while (in_rest_of_sequence_ && !text.empty()) {
    rest_of_sequence_.step(text.front());
    text.remove_prefix(1);
    in_rest_of_sequence_ = !rest_of_sequence_.between_sequences();
  }
  recent_.append(text);
  line_feeds_ += static_cast<std::size_t>(std::ranges::count(text, '\n'));
  // Cut back once twice what is kept: each piece of output is scanned about twice.
  if (line_feeds_ > 2 * kept_rows_ || recent_.size() > 2 * kept_bytes()) trim();
}

void SkippedOutput::keep_only(std::size_t rows) {
  kept_rows_ = rows;
  trim();
}

std::size_t SkippedOutput::kept_bytes() const { return std::max(kOutputFrameBytes, kept_rows_ * kBytesPerRow); }

void SkippedOutput::trim() {
  recent_ = std::string(screen_tail(recent_, kept_rows_, kept_bytes()));
  line_feeds_ = static_cast<std::size_t>(std::ranges::count(recent_, '\n'));
}

std::string SkippedOutput::shown(const PrivateModes& now) const {
  const std::string_view tail = screen_tail(recent_, kept_rows_, kept_bytes());
  // A page a moment behind misses none of it.
  if (tail.size() == bytes_) return std::string(tail);
  std::string text(kCleanSlate);
  text += modes_change(modes_before_, now);
  if (mid_line_) {
    text += kCutMark;
    text += "\r\n";
  }
  text += skipped_note(bytes_ - tail.size());
  text += "\r\n";
  // A row longer than what is kept of it starts cut.
  const std::size_t start = recent_.size() - tail.size();
  if (start > 0 && recent_[start - 1] != '\n') text += kCutMark;
  text += tail;
  return text;
}

std::string skipped_note(std::size_t bytes) {
  return fmt::format("\x1b[2m[{} bytes of output skipped]\x1b[22m", bytes);
}

}  // namespace vorl::app::terminal
