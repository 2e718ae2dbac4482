// The C syntax-tree extractor on the sample fixture.
#include <gtest/gtest.h>

#include "core/code_analyzer/extractor_test_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Compares the C extractor's entire output for one fixture in exact order: functions, call edges,
// then includes. The dup row shows its whole declarator and no parameters because its outer
// declarator is a pointer, while f lists void because a lone type is the parameter's last child.
TEST(TreeExtractorC, SampleGivesEveryRecord) {
  const auto extractor = syntax_tree_extractor_for("c");
  ASSERT_TRUE(extractor);
  EXPECT_EQ(extractor->name(), "c");
  const std::vector<std::string> expected{
      "F step @12 [n]",
      "F add @16 [a|b]",
      "F dup(const char *s) @20",
      "F f @23 [void]",
      "F g @24",
      "F h @25 [n]",
      "F main @28 [argc|**argv]",
      "K src/m.c:add -> src/m.c:step",
      "K src/m.c:<top> -> src/m.c:step",
      "K src/m.c:main -> src/m.c:add",
      "K src/m.c:main -> src/m.c:step",
      "I stdio.h stdio.h",
      "I lib/util.h lib/util.h",
      "I assert.h assert.h"};
  EXPECT_EQ(test::describe_fixture(*extractor, "sample.c", "src/m.c"), expected);
}

}  // namespace
}  // namespace vorl::core::code_analyzer
