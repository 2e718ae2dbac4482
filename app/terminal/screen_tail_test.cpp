// The last screenful of interrupted output, by lines and by bytes.
#include "app/terminal/screen_tail.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorl::app::terminal {
namespace {

struct TailCase {
  const char* name;
  std::string text;
  std::size_t lines;
  std::size_t bytes;
  std::string tail;
};

TEST(ScreenTail, KeepsTheLastRowsFromALineStartWithinTheBytes) {
  const TailCase cases[] = {
      {"fewer lines than rows", "1\n2\n", 5, 100, "1\n2\n"},
      {"the cursor row counts", "1\n2\n3\n", 2, 100, "3\n"},
      {"a prompt on the last row", "1\n2\n3\n$ ", 2, 100, "3\n$ "},
      {"bytes cut at the next line start", "aaaa\nbbbb\ncc\n", 10, 6, "cc\n"},
      {"a line start exactly at the cut", "aaaa\nbbbb\ncc\n", 10, 8, "bbbb\ncc\n"},
      {"one long line cut by bytes", "0123456789", 3, 4, "6789"},
      {"never inside a character", "x\xe4\xb8\xad\xe6\x96\x87", 3, 4, "\xe6\x96\x87"},
      {"a long last line is not dropped", "0123456789\n", 3, 4, "789\n"},
      {"no rows", "1\n2\n", 0, 100, ""},
      {"empty", "", 5, 100, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(screen_tail(c.text, c.lines, c.bytes), c.tail) << c.name;
  }
}

}  // namespace
}  // namespace vorl::app::terminal
