// The C pattern extractor on the sample fixture.
#include <gtest/gtest.h>

#include "core/code_analyzer/extractor_test_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Runs the C extractor over the sample and compares its records as an ordered list, so a change of
// order fails as well. Both entries for step, at 11 and 17, are expected because functions are not
// merged by name. The calls all belong to step, the first function listed, and f and g carry no
// parameter list.
TEST(PatternExtractorC, SampleGivesEveryRecord) {
  const auto extractor = pattern_extractor_for("c");
  ASSERT_TRUE(extractor);
  EXPECT_EQ(extractor->name(), "c");
  const std::vector<std::string> expected{
      "F step @11 [n]",
      "F add @16 [a|b]",
      "F step @17 [a]",
      "F dup @19 [s]",
      "F f @23",
      "F g @24",
      "F h @25 [n|...]",
      "F main @27 [argc|argv]",
      "C point @7",
      "K src/m.c:step -> src/m.c:step",
      "K src/m.c:step -> src/m.c:add",
      "K src/m.c:step -> src/m.c:dup",
      "K src/m.c:step -> src/m.c:f",
      "K src/m.c:step -> src/m.c:g",
      "K src/m.c:step -> src/m.c:h",
      "K src/m.c:step -> src/m.c:main",
      "I stdio.h stdio.h",
      "I lib/util.h lib/util.h",
      "I assert.h assert.h"};
  EXPECT_EQ(test::describe_fixture(*extractor, "sample.c", "src/m.c"), expected);
}

}  // namespace
}  // namespace vorl::core::code_analyzer
