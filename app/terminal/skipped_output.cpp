// Gathering and showing skipped output.
#include "app/terminal/skipped_output.hpp"

#include <fmt/format.h>

#include "app/terminal/screen_tail.hpp"
#include "app/terminal/shell_session.hpp"

namespace vorl::app::terminal {
namespace {

// The tail is cut back to kOutputFrameBytes once it has grown this far, so
// that each piece of output is scanned about twice.
constexpr std::size_t kKeptBytes = 4 * kOutputFrameBytes;

// CAN ends a sequence the page was left inside; then colours and the other
// attributes are reset.
constexpr std::string_view kCleanSlate = "\x18\x1b[0m";

}  // namespace

SkippedOutput::SkippedOutput(const SequenceScanner& at_start)
    : modes_before_(at_start.private_modes()), lead_(at_start), led_(at_start.between_sequences()) {}

void SkippedOutput::add(std::string_view text) {
  bytes_ += text.size();
  while (!led_ && !text.empty()) {
    lead_.step(text.front());
    text.remove_prefix(1);
    led_ = lead_.between_sequences();
  }
  recent_.append(text);
  if (recent_.size() > kKeptBytes) recent_ = std::string(screen_tail(recent_, kKeptRows, kOutputFrameBytes));
}

std::string SkippedOutput::shown(std::size_t rows, const PrivateModes& now) const {
  const std::string_view tail = screen_tail(recent_, rows, kOutputFrameBytes);
  // A page a moment behind with little output misses none of it.
  if (tail.size() == bytes_) return std::string(tail);
  std::string text(kCleanSlate);
  text += modes_change(modes_before_, now);
  text += "\r\n";
  text += skipped_note(bytes_ - tail.size());
  text += "\r\n";
  text += tail;
  return text;
}

std::string skipped_note(std::size_t bytes) {
  return fmt::format("\x1b[2m[{} bytes of output skipped]\x1b[22m", bytes);
}

}  // namespace vorl::app::terminal
