// What a page that fell behind is shown in place of the output it missed:
// the note and rows that stand for the skipped part, cut where no sequence
// or character is split, in the modes the skipped part left.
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
