// The Java pattern extractor on the sample fixture.
#include <gtest/gtest.h>

#include "core/code_analyzer/extractor_test_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Checks the Java records in order. Functions are found by text pattern alone, and Runnable at 25
// is listed as one, which makes it the caller of compute. Imports show the symbol cut after the
// last dot.
TEST(PatternExtractorJava, SampleGivesEveryRecord) {
  const auto extractor = pattern_extractor_for("java");
  ASSERT_TRUE(extractor);
  EXPECT_EQ(extractor->name(), "java");
  const std::vector<std::string> expected{
      "F Runnable @25",
      "F compute @31 [a|rest]",
      "C App @8",
      "K src/m.java:Runnable -> src/m.java:compute",
      "I java.util.List List",
      "I Single Single"};
  EXPECT_EQ(test::describe_fixture(*extractor, "sample.java", "src/m.java"), expected);
}

}  // namespace
}  // namespace vorl::core::code_analyzer
