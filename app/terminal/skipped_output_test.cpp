// What a page that fell behind is shown in place of the output it missed:
// the note and rows that stand for the skipped part, cut where no sequence
// or character is split, in the modes the skipped part left.
#include "app/terminal/skipped_output.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "app/terminal/output_hub.hpp"
#include "app/terminal/sequence_scanner.hpp"
#include "app/terminal/stripper.hpp"

namespace vorl::app::terminal {
namespace {

SequenceScanner scanned(std::string_view text) {
  SequenceScanner scanner;
  scanner.feed(text);
  return scanner;
}

// Coloured lines with Chinese in them, numbered.
std::string lines_in_colour(int from, int to) {
  std::string text;
  for (int n = from; n <= to; ++n) {
    text += "\x1b[1;32mline " + std::to_string(n) + "\x1b[0m 中文 \x1b]0;title " + std::to_string(n) + "\x07\r\n";
  }
  return text;
}

std::string shown_after(const std::string& before, const std::string& skipped, std::size_t piece,
                        std::size_t rows) {
  SequenceScanner stream = scanned(before);
  SkippedOutput output(stream, rows, !before.ends_with('\n'));
  for (std::size_t at = 0; at < skipped.size(); at += piece) output.add(std::string_view(skipped).substr(at, piece));
  stream.feed(skipped);
  return output.shown(stream.private_modes());
}

TEST(SkippedOutput, ShowsHowMuchWasSkippedThenTheLatestRowsWithNoRemnantOfASequence) {
  const std::string skipped = lines_in_colour(1, 20000);
  // Pieces of an odd size fall inside sequences and characters alike.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4093}, skipped.size()}) {
    SCOPED_TRACE(piece);
    const std::string shown = shown_after("$ ", skipped, piece, 3);
    ASSERT_TRUE(shown.starts_with("\x18\x1b[0m")) << shown.substr(0, 20);
    const std::string tail = "\x1b[1;32mline 19999\x1b[0m 中文 \x1b]0;title 19999\x07\r\n" +
                             lines_in_colour(20000, 20000);
    // The prompt's line was left open: it is marked cut, the note on a line of its own.
    EXPECT_EQ(strip_terminal_codes(shown), "…\n[" + std::to_string(skipped.size() - tail.size()) +
                                               " bytes of output skipped]\n" + strip_terminal_codes(tail));
    EXPECT_TRUE(shown.ends_with(tail));
  }
}

TEST(SkippedOutput, TheModesAreAsTheSkippedPartLeftThem) {
  struct Case {
    const char* name;
    std::string before, skipped;
    std::string modes;  // between the clean slate and the note
  };
  const Case cases[] = {
      {"a program that took the alternate screen", "$ ", "\x1b[?1049h\x1b[?25lscreen", "\x1b[?1049h\x1b[?25l"},
      {"and left it again", "\x1b[?1049h", "drawn\x1b[?1049l$ ", "\x1b[?1049l"},
      {"went in and out", "$ ", "\x1b[?1049hdrawn\x1b[?1049l$ ", ""},
  };
  for (const Case& c : cases) {
    const std::string shown = shown_after(c.before, c.skipped + "\r\n1\r\n2\r\n3\r\n4\r\n5", 3, 2);
    EXPECT_TRUE(shown.starts_with("\x18\x1b[0m" + c.modes + "\x1b[2m…\x1b[22m\r\n\x1b[2m[")) << c.name << ": " << shown;
  }
}

TEST(SkippedOutput, WhatTheRowsHoldWholeIsSentAsItIs) {
  const std::string output = "\x1b[?1049h\x1b[31mred\x1b[0m\r\n$ ";
  EXPECT_EQ(shown_after("$ ", output, 4, 5), output);
}

TEST(SkippedOutput, ASkipThatBeginsInsideASequenceStartsItsRowsAfterIt) {
  // The page was sent "\x1b[1;3"; the rest of that colour is skipped.
  SequenceScanner stream = scanned("$ \x1b[1;3");
  SkippedOutput output(stream, 5, true);
  output.add("2mgreen\x1b[0m\r\nnext");
  EXPECT_EQ(strip_terminal_codes(output.shown({})), "…\n[2 bytes of output skipped]\ngreen\nnext");
}

std::string numbered_lines(int from, int to) {
  std::string text;
  for (int n = from; n <= to; ++n) text += fmt::format("L{:07}\r\n", n);
  return text;
}

// Only what the page's scrollback and screen could not hold is dropped, the
// oldest first; a line cut by the drop is marked so.
TEST(SkippedOutput, KeepsEveryRowTheScrollbackAndScreenHold) {
  struct Case {
    const char* name;
    std::string before, skipped;
    std::string shown;  // stripped
  };
  // The last of them the cursor's, empty after a line feed.
  const std::size_t rows = kPageScrollback + 25;
  const std::string long_line(2 * rows * SkippedOutput::kBytesPerRow, 'x');
  const Case cases[] = {
      {"fewer rows than kept, whole", "L0003444\r\n", numbered_lines(3445, 3445 + 4000), ""},
      {"more, the oldest dropped, the page's line cut", "L000344", numbered_lines(1, 8000),
       "…\n[" + std::to_string((8001 - rows) * 10) + " bytes of output skipped]\n" +
           strip_terminal_codes(numbered_lines(8002 - rows, 8000))},
      {"at a line's start, no mark", "$ ls\r\n", numbered_lines(1, 8000),
       "[" + std::to_string((8001 - rows) * 10) + " bytes of output skipped]\n" +
           strip_terminal_codes(numbered_lines(8002 - rows, 8000))},
      {"a line longer than its bytes kept", "$ cat\r\n", long_line,
       "[" + std::to_string(long_line.size() / 2) + " bytes of output skipped]\n…" +
           long_line.substr(long_line.size() / 2)},
  };
  for (const Case& c : cases) {
    const std::string shown = shown_after(c.before, c.skipped, 4093, rows);
    EXPECT_EQ(strip_terminal_codes(shown), c.shown.empty() ? strip_terminal_codes(c.skipped) : c.shown) << c.name;
  }
}

// A Ctrl+C's cut of what was not yet sent: a reset, the modes set before the
// rows kept, the note, the rows; the held output of a page behind cut too.
TEST(SkippedOutput, ACutOfTheBacklogIsShownAsASkipIs) {
  OutputHub hub;
  hub.set_rows(3);
  hub.broadcast(ShellOutput{"$ seq\r\n"}, false);
  const std::string backlog = "\x1b[?1049h\x1b[?25l\x1b[31m" + numbered_lines(1, 100);
  const std::string cut = hub.cut_backlog(backlog, 3);
  EXPECT_TRUE(cut.starts_with("\x18\x1b[0m\x1b[?1049h\x1b[?25l\x1b[2m[")) << cut.substr(0, 40);
  EXPECT_EQ(strip_terminal_codes(cut), "[" + std::to_string(backlog.size() - 20) + " bytes of output skipped]\n" +
                                           strip_terminal_codes(numbered_lines(99, 100)));
}

}  // namespace
}  // namespace vorl::app::terminal
