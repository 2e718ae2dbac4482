// Event-stream text and its cuts.
#include "testing/sse.hpp"

#include <gtest/gtest.h>

namespace vorl::testing {
namespace {

TEST(Sse, TextWithNamesMultilineDataAndLineEnds) {
  EXPECT_EQ(sse_text({"a", {"ping", "b\nc"}}), "data: a\n\nevent: ping\ndata: b\ndata: c\n\n");
  EXPECT_EQ(sse_text({"x"}, LineEnd::CrLf), "data: x\r\n\r\n");
}

TEST(Sse, CutsInsideCharactersAndAtOffsets) {
  // The literal is broken before "b" because a hex escape would swallow it as another digit. The
  // multi-byte characters start at offsets 1 and 4, so the cuts fall at 2 and 5.
  std::string text = "a\xC3\xA9" "b\xF0\x9F\x98\x80";
  EXPECT_EQ(cuts_inside_characters(text), (std::vector<std::size_t>{2, 5}));
  EXPECT_EQ(split_at(text, {5, 2, 0, 99}),
            (std::vector<std::string>{"a\xC3", "\xA9" "b\xF0", "\x9F\x98\x80"}));
  EXPECT_EQ(split_every("abcde", 2), (std::vector<std::string>{"ab", "cd", "e"}));
}

}  // namespace
}  // namespace vorl::testing
