// What a page that fell behind is shown in place of the output it missed:
// the note and rows that stand for the skipped part, cut where no sequence
// or character is split, from the modes in force where the rows begin.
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

std::string numbered_lines(int from, int to) {
  std::string text;
  for (int n = from; n <= to; ++n) text += fmt::format("L{:07}\r\n", n);
  return text;
}

std::string shown_after(const std::string& before, const std::string& skipped, std::size_t piece,
                        std::size_t rows) {
  SequenceScanner stream = scanned(before);
  SkippedOutput output(stream, rows, !before.ends_with('\n'));
  for (std::size_t at = 0; at < skipped.size(); at += piece) output.add(std::string_view(skipped).substr(at, piece));
  return output.shown();
}

TEST(SkippedOutput, ShowsHowMuchWasSkippedThenTheLatestRowsWithNoRemnantOfASequence) {
  const std::string skipped = lines_in_colour(1, 20000);
  // Pieces of an odd size fall inside sequences and characters alike.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4093}, skipped.size()}) {
    SCOPED_TRACE(piece);
    // The note and the mark of the prompt's line cut take two of the rows.
    const std::string shown = shown_after("$ ", skipped, piece, 5);
    ASSERT_TRUE(shown.starts_with("\x18\x1b[0m")) << shown.substr(0, 20);
    const std::string tail = "\x1b[1;32mline 19999\x1b[0m 中文 \x1b]0;title 19999\x07\r\n" +
                             lines_in_colour(20000, 20000);
    // The prompt's line was left open: it is marked cut, the note on a line of its own.
    EXPECT_EQ(strip_terminal_codes(shown), "…\n[" + std::to_string(skipped.size() - tail.size()) +
                                               " bytes of output skipped]\n" + strip_terminal_codes(tail));
    EXPECT_TRUE(shown.ends_with(tail));
  }
}

TEST(SkippedOutput, TheRowsKeptBeginInTheModesInForceWhereTheyBegin) {
  struct Case {
    const char* name;
    std::string before, skipped;
    std::string modes;  // between the page's line cut and the note
  };
  // A full-screen program's drawing, of a few rows and of more than are kept.
  const std::string drawn = "\x1b[H\x1b[2J" + numbered_lines(1, 3);
  const std::string drawn_long = "\x1b[H\x1b[2J" + numbered_lines(1, 30);
  const Case cases[] = {
      {"a program took the alternate screen before them", "$ ", "\x1b[?1049h\x1b[?25lscreen" + numbered_lines(1, 20),
       "\x1b[?1049h\x1b[?25l"},
      {"and left it again", "\x1b[?1049h", "drawn\x1b[?1049l$ " + numbered_lines(1, 20), "\x1b[?1049l"},
      {"went in and out", "$ ", "\x1b[?1049hdrawn\x1b[?1049l$ " + numbered_lines(1, 20), ""},
      // Their own switches place them.
      {"a program started among them", "$ ", numbered_lines(1, 5000) + "$ vim\r\n\x1b[?1049h\x1b[?25l" + drawn, ""},
      {"a program ended among them", "\x1b[?1049h\x1b[?25l", drawn_long + "\x1b[?25h\x1b[?1049l$ ls\r\n" + numbered_lines(1, 3),
       ""},
  };
  for (const Case& c : cases) {
    const std::string shown = shown_after(c.before, c.skipped, 3, 12);
    EXPECT_TRUE(shown.starts_with("\x18\x1b[0m\x1b[2m…\x1b[22m\r\n" + c.modes + "\x1b[2m[")) << c.name << ": " << shown;
    // What the page is left in is what the output left.
    SequenceScanner page = scanned(c.before + "\x18");
    page.feed(shown);
    EXPECT_EQ(modes_change({}, page.private_modes()), modes_change({}, scanned(c.before + c.skipped).private_modes()))
        << c.name;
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
  EXPECT_EQ(strip_terminal_codes(output.shown()), "…\n[2 bytes of output skipped]\ngreen\nnext");
}

// Rows of 80 characters, each character in a colour of its own.
std::string rainbow_lines(int from, int to) {
  std::string text;
  for (int n = from; n <= to; ++n) {
    const std::string line = fmt::format("R{:07} {}", n, std::string(71, '#'));
    for (std::size_t at = 0; at < line.size(); ++at) text += fmt::format("\x1b[38;5;{}m{}", (n + at) % 256, line[at]);
    text += "\x1b[0m\r\n";
  }
  return text;
}

// Only what the page's scrollback and screen could not hold is dropped, the
// oldest first, however many bytes its rows take; the note, and the mark of
// the page's line cut, take rows of those it holds, so that it keeps them.
TEST(SkippedOutput, KeepsEveryRowTheScrollbackAndScreenHoldBesideTheNote) {
  struct Case {
    const char* name;
    std::string before, skipped;
    std::string shown;  // stripped
  };
  // The last of them the cursor's, empty after a line feed.
  const std::size_t rows = kPageScrollback + 25;
  const std::string rainbow = rainbow_lines(1, 8000);
  const Case cases[] = {
      {"fewer rows than kept, whole", "L0003444\r\n", numbered_lines(3445, 3445 + 4000), ""},
      {"more, the oldest dropped, the page's line cut", "L000344", numbered_lines(1, 8000),
       "…\n[" + std::to_string((8003 - rows) * 10) + " bytes of output skipped]\n" +
           strip_terminal_codes(numbered_lines(8004 - rows, 8000))},
      {"at a line's start, no mark", "$ ls\r\n", numbered_lines(1, 8000),
       "[" + std::to_string((8002 - rows) * 10) + " bytes of output skipped]\n" +
           strip_terminal_codes(numbered_lines(8003 - rows, 8000))},
      {"rows of many colours", "$ ls\r\n", rainbow,
       "[" + std::to_string(rainbow_lines(1, 8002 - static_cast<int>(rows)).size()) + " bytes of output skipped]\n" +
           strip_terminal_codes(rainbow_lines(8003 - static_cast<int>(rows), 8000))},
  };
  for (const Case& c : cases) {
    const std::string shown = shown_after(c.before, c.skipped, 4093, rows);
    EXPECT_EQ(strip_terminal_codes(shown), c.shown.empty() ? strip_terminal_codes(c.skipped) : c.shown) << c.name;
  }
}

// A row longer than a row keeps keeps its end, marked cut, and the modes its
// dropped beginning set; the rows after it are whole.
TEST(SkippedOutput, ALongRowKeepsItsEndMarkedCut) {
  const std::string long_row = "\x1b[?1049h\x1b[31m" + std::string(10 * SkippedOutput::kRowBytes, 'x');
  // Its end, the line end included.
  const std::size_t kept = SkippedOutput::kRowBytes - 256;
  for (const std::size_t piece : {std::size_t{1000}, long_row.size() + 6}) {
    SCOPED_TRACE(piece);
    const std::string shown = shown_after("$ cat\r\n", long_row + "\r\nnext", piece, 5);
    EXPECT_EQ(strip_terminal_codes(shown),
              "[" + std::to_string(long_row.size() + 2 - kept) + " bytes of output skipped]\n…" +
                  std::string(kept - 2, 'x') +
                  "\nnext");
    EXPECT_NE(shown.find("\x1b[2m…\x1b[22m\x1b[?1049hxxx"), std::string::npos) << shown.substr(0, 80);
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
  EXPECT_EQ(strip_terminal_codes(cut), "[" + std::to_string(backlog.size() - 10) + " bytes of output skipped]\n" +
                                           strip_terminal_codes(numbered_lines(100, 100)));
}

// A cut whose rows begin before a program took the alternate screen leaves
// them on the shell's screen: the program's own switch places what follows.
TEST(SkippedOutput, ACutOfTheBacklogBeginsInTheModesWhereItsRowsBegin) {
  OutputHub hub;
  hub.broadcast(ShellOutput{"$ cat big; vim\r\n"}, false);
  const std::string backlog = numbered_lines(1, 100) + "\x1b[?1049h\x1b[Hvim";
  const std::string cut = hub.cut_backlog(backlog, 25);
  EXPECT_TRUE(cut.starts_with("\x18\x1b[0m\x1b[2m[")) << cut.substr(0, 40);
  EXPECT_TRUE(cut.ends_with(numbered_lines(78, 100) + "\x1b[?1049h\x1b[Hvim")) << cut.substr(0, 80);
}

}  // namespace
}  // namespace vorl::app::terminal
