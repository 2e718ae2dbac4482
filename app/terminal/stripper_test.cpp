// The stripper against captured colour output and a table of xterm's
// sequences, fed whole and split at every byte.
#include "app/terminal/stripper.hpp"

#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::terminal {
namespace {

// Raw bytes fed as a console delivers them: `split` bytes at a time (0: whole),
// through the decoder that keeps characters whole.
StrippedText strip_in_pieces(std::string_view raw, std::size_t split) {
  base::Utf8Decoder decoder;
  TerminalStripper stripper;
  StrippedText out;
  // For empty input the step is 0, but the loop below then never runs.
  const std::size_t step = split == 0 ? raw.size() : split;
  for (std::size_t at = 0; at < raw.size(); at += step) {
    stripper.feed(decoder.feed(raw.substr(at, step)), out);
  }
  // Hands over a character the input left incomplete: "b" followed by a lone C3 byte must still
  // end in U+FFFD.
  stripper.feed(decoder.finish(), out);
  return out;
}

// Every way of cutting `raw` in two, and byte by byte, gives the whole result.
void expect_same_when_split(std::string_view raw, const StrippedText& whole) {
  // Both parts hold at least one byte. The decoder and stripper are new for each cut, so no state
  // from one cut can hide a failure in the next.
  for (std::size_t cut = 1; cut < raw.size(); ++cut) {
    base::Utf8Decoder decoder;
    TerminalStripper stripper;
    StrippedText out;
    stripper.feed(decoder.feed(raw.substr(0, cut)), out);
    stripper.feed(decoder.feed(raw.substr(cut)), out);
    stripper.feed(decoder.finish(), out);
    // A failed assertion leaves this helper only, at the first bad cut; the caller goes on with
    // its next case.
    ASSERT_EQ(out.text, whole.text) << "cut at " << cut;
    ASSERT_EQ(out.marks, whole.marks) << "cut at " << cut;
  }
  // A cut in two splits a sequence at one place only. Byte by byte, the state has to survive
  // between all of its bytes.
  const StrippedText bytewise = strip_in_pieces(raw, 1);
  EXPECT_EQ(bytewise.text, whole.text);
  EXPECT_EQ(bytewise.marks, whole.marks);
}

TEST(Stripper, CapturedColourOutputReadsAsItsPlainForm) {
  for (const char* name : {"ls_color", "git_color"}) {
    const std::string raw = vorl::testing::read_file(std::string("terminal/testdata/") + name + ".raw");
    const std::string plain =
        vorl::testing::read_file(std::string("terminal/testdata/") + name + ".plain");
    ASSERT_FALSE(raw.empty()) << name;
    // Were the two files equal, a stripper that removed nothing would pass.
    ASSERT_NE(raw, plain) << name;
    const StrippedText whole = strip_in_pieces(raw, 0);
    EXPECT_EQ(whole.text, plain) << name;
    EXPECT_TRUE(whole.marks.empty());
    expect_same_when_split(raw, whole);
  }
}

struct Case {
  const char* what;
  std::string raw;
  std::string text;
};

TEST(Stripper, XtermSequencesAndControlsAreDropped) {
  // Some literals are broken in two because a hex escape takes every hex digit after it:
  // "\x07after" would read the "af" as part of the number. The row with a NUL gives its length,
  // 14, since a string built from the pointer alone would stop there.
  const Case cases[] = {
      {"SGR and 256 colours", "\x1b[1;31mred\x1b[0m \x1b[38;5;196mx\x1b[m", "red x"},
      {"private modes and cursor keys", "\x1b[?1049h\x1b[?2004ha\x1b[2J\x1b[H\x1b[Ab", "ab"},
      {"CSI with intermediates", "\x1b[>0c\x1b[0 qz\x1b[!p", "z"},
      {"OSC ended by BEL", "\x1b]0;title\x07" "after", "after"},
      {"OSC ended by ST", "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "link"},
      {"DCS, SOS, PM, APC", "\x1bP1$r0m\x1b\\a\x1bXsos\x1b\\b\x1b^pm\x1b\\c\x1b_apc\x1b\\d", "abcd"},
      {"BEL does not end a DCS", "\x1bPq\x07still\x1b\\e", "e"},
      {"C1 CSI, OSC and ST", "\xc2\x9b" "1mf\xc2\x9d" "2;t\xc2\x9cg", "fg"},
      {"other C1 controls", "h\xc2\x85i\xc2\x8dj", "hij"},
      {"charsets, DECALN, keypad, save and restore", "\x1b(B\x1b)0\x1b#8\x1b=\x1b>\x1b" "7k\x1b" "8", "k"},
      {"CAN and SUB abort a sequence", "\x1b[12\x18x\x1b]0;t\x1ay", "xy"},
      {"ESC inside CSI starts a new sequence", "\x1b[1\x1b[2mz", "z"},
      {"ESC inside OSC ends it", "\x1b]0;t\x1b[1mw", "w"},
      {"C0 controls but line feed", std::string("a\tb\rc\bd\x07" "e\x00" "f\x7fg\n", 14), "abcdefg\n"},
      {"controls inside a CSI are dropped, the CSI goes on", "\x1b[1\r2mq", "q"},
      {"text after ESC that no sequence takes", "\x1b\xc3\xa9t", "\xc3\xa9t"},
      {"Unicode stays", "\xe4\xb8\xad\xf0\x9f\x98\x80\x1b[0m\xc3\xa9", "\xe4\xb8\xad\xf0\x9f\x98\x80\xc3\xa9"},
      {"ill-formed bytes become U+FFFD", "a\xff" "b\xc3", "a\xef\xbf\xbd" "b\xef\xbf\xbd"},
      {"an unfinished sequence at the end", "done\x1b[3", "done"},
  };
  for (const Case& c : cases) {
    const StrippedText whole = strip_in_pieces(c.raw, 0);
    EXPECT_EQ(whole.text, c.text) << c.what;
    EXPECT_TRUE(base::is_valid_utf8(whole.text)) << c.what;
    expect_same_when_split(c.raw, whole);
  }
}

TEST(Stripper, ShellMarksAreReportedWhereTheyStood) {
  // Three of these OSCs must leave no mark: the one with 300 x's passes the 256-byte payload
  // limit, "1330;x" lacks the semicolon after 133, and "0;133;t" has the prefix too late. The last
  // mark is written with the C1 forms of OSC and ST.
  const std::string raw =
      "ls\r\n\x1b]133;C;n1\x07out\r\n\x1b]133;D;0;n1\x1b\\\x1b]133;" + std::string(300, 'x') +
      "\x07" "$ \x1b]1330;x\x07\x1b]0;133;t\x07\xc2\x9d" "133;K;n1\xc2\x9c";
  const StrippedText whole = strip_in_pieces(raw, 0);
  EXPECT_EQ(whole.text, "ls\nout\n$ ");
  // Offsets count stripped text, where the CRs are gone: "ls\n" is 3 characters, "out\n" brings it
  // to 7 and "$ " to 9.
  EXPECT_EQ(whole.marks, (std::vector<ShellMark>{{3, "C;n1"}, {7, "D;0;n1"}, {9, "K;n1"}}));
  expect_same_when_split(raw, whole);
  // The one-call form gives the same text and has nowhere to return the marks.
  EXPECT_EQ(strip_terminal_codes(raw), "ls\nout\n$ ");
}

}  // namespace
}  // namespace vorl::app::terminal
