// What a page that fell behind is shown in place of the output it missed:
// the parser's state and modes over the stream, and the note and rows that
// stand for the skipped part, cut where no sequence or character is split.
#include "app/terminal/skipped_output.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/terminal/sequence_scanner.hpp"
#include "app/terminal/stripper.hpp"

namespace vorl::app::terminal {
namespace {

SequenceScanner scanned(std::string_view text) {
  SequenceScanner scanner;
  scanner.feed(text);
  return scanner;
}

TEST(SequenceScanner, KnowsWhetherItStandsInsideASequenceAndTheModesSet) {
  struct Case {
    const char* name;
    std::string text;
    bool between;
    PrivateModes modes;
  };
  const Case cases[] = {
      {"plain text", "abc\r\n", true, {}},
      {"half a colour", "ab\x1b[3", false, {}},
      {"a whole colour", "ab\x1b[31m", true, {}},
      {"an open title", "\x1b]0;title", false, {}},
      {"a title ended by BEL", "\x1b]0;title\x07", true, {}},
      {"a string ended by ST", "\x1bP1$r\x1b\\", true, {}},
      {"BEL does not end a DCS", "\x1bPq\x07", false, {}},
      {"CAN abandons a sequence", "\x1b[31\x18", true, {}},
      {"the alternate screen and a hidden cursor", "\x1b[?1049h\x1b[?25l", true, {{25, false}, {1049, true}}},
      {"several modes at once, the last word wins", "\x1b[?1;2004h\x1b[?1l", true, {{1, false}, {2004, true}}},
      {"not a private mode", "\x1b[4h\x1b[?1 h", true, {}},
  };
  for (const Case& c : cases) {
    const SequenceScanner scanner = scanned(c.text);
    EXPECT_EQ(scanner.between_sequences(), c.between) << c.name;
    EXPECT_EQ(scanner.private_modes(), c.modes) << c.name;
  }
}

TEST(SequenceScanner, ModesChangeOnlyWhatDiffersScreensFirst) {
  struct Case {
    const char* name;
    PrivateModes before, after;
    std::string change;
  };
  const Case cases[] = {
      {"nothing new", {{1049, true}}, {{1049, true}}, ""},
      {"into the alternate screen", {}, {{25, false}, {1049, true}}, "\x1b[?1049h\x1b[?25l"},
      {"out of it again", {{1049, true}}, {{1049, false}}, "\x1b[?1049l"},
      {"back to what a fresh terminal has", {}, {{25, true}, {1049, false}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(modes_change(c.before, c.after), c.change) << c.name;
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
  SkippedOutput output(stream);
  for (std::size_t at = 0; at < skipped.size(); at += piece) output.add(std::string_view(skipped).substr(at, piece));
  stream.feed(skipped);
  return output.shown(rows, stream.private_modes());
}

TEST(SkippedOutput, ShowsHowMuchWasSkippedThenTheLatestRowsWithNoRemnantOfASequence) {
  const std::string skipped = lines_in_colour(1, 20000);
  // Pieces of an odd size fall inside sequences and characters alike.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4093}, skipped.size()}) {
    SCOPED_TRACE(piece);
    const std::string shown = shown_after("$ ", skipped, piece, 3);
    ASSERT_TRUE(shown.starts_with("\x18\x1b[0m\r\n")) << shown.substr(0, 20);
    const std::string tail = "\x1b[1;32mline 19999\x1b[0m 中文 \x1b]0;title 19999\x07\r\n" +
                             lines_in_colour(20000, 20000);
    EXPECT_EQ(strip_terminal_codes(shown), "\n[" + std::to_string(skipped.size() - tail.size()) +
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
    EXPECT_TRUE(shown.starts_with("\x18\x1b[0m" + c.modes + "\r\n\x1b[2m[")) << c.name << ": " << shown;
  }
}

TEST(SkippedOutput, WhatTheRowsHoldWholeIsSentAsItIs) {
  const std::string output = "\x1b[?1049h\x1b[31mred\x1b[0m\r\n$ ";
  EXPECT_EQ(shown_after("$ ", output, 4, 5), output);
}

TEST(SkippedOutput, ASkipThatBeginsInsideASequenceStartsItsRowsAfterIt) {
  // The page was sent "\x1b[1;3"; the rest of that colour is skipped.
  SequenceScanner stream = scanned("$ \x1b[1;3");
  SkippedOutput output(stream);
  output.add("2mgreen\x1b[0m\r\nnext");
  EXPECT_EQ(strip_terminal_codes(output.shown(5, {})), "\n[2 bytes of output skipped]\ngreen\nnext");
}

}  // namespace
}  // namespace vorl::app::terminal
