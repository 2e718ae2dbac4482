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
// Ends a line of which the rest was dropped, or begins one of which the
// beginning was.
constexpr std::string_view kCutMark = "\x1b[2m…\x1b[22m";
// What a long row keeps of its end: room is left for the cut mark and the
// modes its dropped beginning set, so that a row cut once fits.
constexpr std::size_t kLongRowKept = SkippedOutput::kRowBytes - 256;

std::size_t row_end(std::string_view text, std::size_t row) {
  const std::size_t feed = text.find('\n', row);
  return feed == std::string_view::npos ? text.size() : feed + 1;
}

bool has_long_row(std::string_view text) {
  for (std::size_t row = 0; row < text.size();) {
    const std::size_t end = row_end(text, row);
    if (end - row > SkippedOutput::kRowBytes) return true;
    row = end;
  }
  return false;
}

}  // namespace

SkippedOutput::SkippedOutput(const SequenceScanner& at_start, std::size_t kept_rows, bool mid_line)
    : modes_before_(at_start.private_modes()),
      rest_of_sequence_(at_start),
      in_rest_of_sequence_(!at_start.between_sequences()),
      mid_line_(mid_line),
      kept_rows_(kept_rows),
      at_recent_(at_start) {}

void SkippedOutput::add(std::string_view text) {
  bytes_ += text.size();
  while (in_rest_of_sequence_ && !text.empty()) {
    rest_of_sequence_.step(text.front());
    text.remove_prefix(1);
    ++dropped_;
    in_rest_of_sequence_ = !rest_of_sequence_.between_sequences();
    if (!in_rest_of_sequence_) at_recent_ = rest_of_sequence_;
  }
  recent_.append(text);
  line_feeds_ += static_cast<std::size_t>(std::ranges::count(text, '\n'));
  // Cut back once twice what is kept: each piece of output is scanned about twice.
  if (line_feeds_ > 2 * kept_rows_ || recent_.size() > 2 * trimmed_size_ + kOutputFrameBytes) trim();
}

void SkippedOutput::keep_only(std::size_t rows) {
  kept_rows_ = rows;
  trim();
}

void SkippedOutput::trim() {
  const std::size_t start = clean_start(at_recent_, recent_, rows_start(recent_, kept_rows_));
  dropped_ += start - (added_from(0) - added_from(start));
  std::erase_if(added_, [start](const auto& each) { return each.first < start; });
  for (auto& each : added_) each.first -= start;
  recent_.erase(0, start);
  cap_rows();
  line_feeds_ = static_cast<std::size_t>(std::ranges::count(recent_, '\n'));
  trimmed_size_ = recent_.size();
}

void SkippedOutput::cap_rows() {
  const std::string_view text = recent_;
  if (!has_long_row(text)) return;
  std::string capped;
  std::vector<std::pair<std::size_t, std::size_t>> added;
  SequenceScanner scanner = at_recent_;
  auto next = added_.begin();
  for (std::size_t row = 0; row < text.size();) {
    const std::size_t end = row_end(text, row);
    const std::string_view line = text.substr(row, end - row);
    std::size_t keep = 0;
    if (line.size() > kRowBytes) {
      std::string mark(scanner.between_sequences() ? "" : "\x18");
      const PrivateModes before = scanner.private_modes();
      keep = clean_start(scanner, line, line.size() - kLongRowKept);
      mark += kCutMark;
      mark += modes_change(before, scanner.private_modes());
      added.emplace_back(capped.size(), mark.size());
      capped += mark;
    }
    // Marks put in before, now dropped with the row's beginning, were no output.
    std::size_t put_in = 0;
    for (; next != added_.end() && next->first < row + keep; ++next) put_in += next->second;
    dropped_ += keep - put_in;
    for (; next != added_.end() && next->first < end; ++next) {
      added.emplace_back(capped.size() + next->first - row - keep, next->second);
    }
    scanner.feed(line.substr(keep));
    capped += line.substr(keep);
    row = end;
  }
  recent_ = std::move(capped);
  added_ = std::move(added);
}

std::size_t SkippedOutput::added_from(std::size_t from) const {
  std::size_t bytes = 0;
  for (const auto& [at, length] : added_) bytes += at >= from ? length : 0;
  return bytes;
}

std::string SkippedOutput::shown() {
  trim();
  const std::string_view kept = recent_;
  // A page a moment behind misses none of it.
  if (dropped_ == 0) return recent_;
  // The note, and the mark of the page's line left cut, take rows the page
  // holds: it keeps them, at the place of the skip.
  const std::size_t note_rows = mid_line_ ? 2 : 1;
  const std::size_t rows = std::max<std::size_t>(kept_rows_, note_rows + 1) - note_rows;
  SequenceScanner at_tail = at_recent_;
  const std::size_t start = clean_start(at_tail, kept, rows_start(kept, rows));
  std::string text(kCleanSlate);
  // The page's line is cut on the screen the page was left on; the note and
  // the rows go where the modes in force at the rows' beginning put them.
  if (mid_line_) {
    text += kCutMark;
    text += "\r\n";
  }
  text += modes_change(modes_before_, at_tail.private_modes());
  text += skipped_note(dropped_ + start - (added_from(0) - added_from(start)));
  text += "\r\n";
  // A row that does not begin after a line feed starts cut.
  if (start > 0 && kept[start - 1] != '\n') text += kCutMark;
  text += kept.substr(start);
  return text;
}

std::string skipped_note(std::size_t bytes) {
  return fmt::format("\x1b[2m[{} bytes of output skipped]\x1b[22m", bytes);
}

}  // namespace vorl::app::terminal
