// Output that a page fell too far behind to be sent, gathered as it comes:
// how much there was, and as much of its end as the page's scrollback and
// screen hold. The page is then sent, in its place, one line that says how
// much of its beginning was dropped, when any was, and the rows kept, from
// the modes in force where they begin: their own switches of the screen
// place them where the page would have put them.
//
//   SkippedOutput skipped(stream, rows, mid_line);  // `stream`: where the page's parser was left
//   skipped.add(piece);             // each piece the page is not sent, in order; the memory
//                                   // it holds stays bounded by the rows kept
//   skipped.keep_only(rows);        // at any time: fewer rows from now on
//   page.send(skipped.shown());     // once, in the skipped part's place: the page is then
//                                   // where the stream is, in its modes
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/terminal/sequence_scanner.hpp"

namespace vorl::app::terminal {

// Not thread-safe.
class SkippedOutput {
 public:
  // More rows than any screen has: what is kept holds every screen's tail.
  static constexpr std::size_t kKeptRows = 1000;
  // The most bytes a row keeps: its end, marked cut. Rows of a colour a
  // character are about 900 bytes.
  static constexpr std::size_t kRowBytes = 4096;

  // `at_start`: the stream's parser where the skipped part begins;
  // `mid_line`: whether the page was left inside a line there.
  SkippedOutput(const SequenceScanner& at_start, std::size_t kept_rows, bool mid_line = false);

  void add(std::string_view text);
  // From now on, keeps only the last `rows` rows.
  void keep_only(std::size_t rows);
  [[nodiscard]] std::size_t bytes() const { return bytes_; }
  // What the page is sent instead: the note (and the mark of the page's
  // line cut) take rows of the `kept_rows` the page holds. When the rows
  // kept hold all of it, that is the output itself.
  [[nodiscard]] std::string shown();

 private:
  void trim();
  // Each row longer than kRowBytes keeps its end, marked cut.
  void cap_rows();
  // The bytes of recent_ from `from` on that were put in, not output.
  [[nodiscard]] std::size_t added_from(std::size_t from) const;

  PrivateModes modes_before_;
  // Reads the rest of a sequence the skipped part began inside. Those bytes
  // are not kept: what the page is shown ends that sequence first.
  SequenceScanner rest_of_sequence_;
  bool in_rest_of_sequence_ = false;
  bool mid_line_ = false;
  std::size_t kept_rows_;
  std::string recent_;  // the latest output, from a character start between sequences
  SequenceScanner at_recent_;  // where the stream's parser stands where recent_ begins
  std::size_t line_feeds_ = 0;  // in recent_
  std::size_t trimmed_size_ = 0;  // recent_'s size after the last trim
  // The cut marks and modes put into recent_ in place of rows' dropped
  // beginnings: where each begins and its length.
  std::vector<std::pair<std::size_t, std::size_t>> added_;
  std::size_t dropped_ = 0;  // bytes of output not in recent_
  std::size_t bytes_ = 0;
};

// "[N bytes of output skipped]" as the page shows it.
[[nodiscard]] std::string skipped_note(std::size_t bytes);

}  // namespace vorl::app::terminal
