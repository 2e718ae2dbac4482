// Text parts of content blocks for the export and the branch prompt.
#include "core/session/summaries/text_parts.hpp"

#include <gtest/gtest.h>

#include "core/session/summaries/summary_test_entries.hpp"

namespace vorl::core::session {
namespace {

using namespace test_entries;
using Parts = std::vector<std::string>;

// Checks the exact parts and joins for small mixed block lists. Images and tool calls must vanish,
// while an empty text block must survive as an empty part, and an empty list must give no parts.
TEST(TextPartsTest, ThinkingFormsDifferAndOtherBlocksGiveNothing) {
  const std::vector<ContentBlock> blocks = {text("Hello"), thinking("plan"), image(),
                                            tool_call("c1", "read", {{"path", "a"}}), text("")};
  EXPECT_EQ(collect_export_text_parts(blocks), (Parts{"Hello", "<thinking>plan</thinking>", ""}));
  EXPECT_EQ(collect_branch_text_parts(blocks), (Parts{"Hello", "[Thinking]\nplan", ""}));
  EXPECT_EQ(collect_export_text_parts({}), Parts{});
  EXPECT_EQ(collect_branch_text_parts({}), Parts{});
}

TEST(TextPartsTest, TextBlocksJoinWithLineFeedsSkippingTheRest) {
  EXPECT_EQ(join_text_blocks(std::vector<ContentBlock>{text("a"), thinking("t"), image(), text("b")}),
            "a\nb");
  EXPECT_EQ(join_text_blocks(std::vector<ContentBlock>{image()}), "");
  // Two empty texts still have one separator between them, so the result differs from that of a
  // list without text blocks, which is empty.
  EXPECT_EQ(join_text_blocks(std::vector<ContentBlock>{text(""), text("")}), "\n");
}

}  // namespace
}  // namespace vorl::core::session
