// The last screenful of interrupted output, by lines and by bytes, never
// starting inside a character or an escape sequence.
#include "app/terminal/screen_tail.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorl::app::terminal {
namespace {

// Checks screen_tail against a table of texts, each with a row limit, a byte limit and the exact
// tail expected. The rows cover each limit cutting by itself, and cuts that would fall inside a
// character or an escape sequence.
struct TailCase {
  const char* name;
  std::string text;
  std::size_t lines;
  std::size_t bytes;
  std::string tail;
};

TEST(ScreenTail, KeepsTheLastRowsFromALineStartWithinTheBytes) {
  // The text of the two colour rows is 26 bytes long. A limit of 15 puts the cut at 11, on the m
  // that ends the reset, so the tail starts at 12; a limit of 10 puts it at 16, on the m of the
  // next colour, so it starts at 17.
  const TailCase cases[] = {
      {"fewer lines than rows", "1\n2\n", 5, 100, "1\n2\n"},
      {"the cursor row counts", "1\n2\n3\n", 2, 100, "3\n"},
      {"a prompt on the last row", "1\n2\n3\n$ ", 2, 100, "3\n$ "},
      {"bytes cut at the next line start", "aaaa\nbbbb\ncc\n", 10, 6, "cc\n"},
      {"a line start exactly at the cut", "aaaa\nbbbb\ncc\n", 10, 8, "bbbb\ncc\n"},
      {"one long line cut by bytes", "0123456789", 3, 4, "6789"},
      {"never inside a character", "x\xe4\xb8\xad\xe6\x96\x87", 3, 4, "\xe6\x96\x87"},
      {"a long last line is not dropped", "0123456789\n", 3, 4, "789\n"},
      {"never inside a colour", "\x1b[31mred\x1b[0m\x1b[32mgreen\x1b[0m", 3, 15, "\x1b[32mgreen\x1b[0m"},
      {"nor inside the next", "\x1b[31mred\x1b[0m\x1b[32mgreen\x1b[0m", 3, 10, "green\x1b[0m"},
      {"never inside a title", "ab\x1b]0;a title\x07" "cd", 3, 6, "cd"},
      {"never inside a string ended by ST", "ab\x1bPq#0;1\x1b\\cd", 3, 5, "cd"},
      {"a line feed inside a sequence is no line start", "a\x1b]0;x\ny\x07\nb\n", 2, 100, "b\n"},
      {"no rows", "1\n2\n", 0, 100, ""},
      {"empty", "", 5, 100, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(screen_tail(c.text, c.lines, c.bytes), c.tail) << c.name;
  }
}

}  // namespace
}  // namespace vorl::app::terminal
