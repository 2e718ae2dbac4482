// The Java syntax-tree extractor on the sample fixture.
#include <gtest/gtest.h>

#include "core/code_analyzer/extractor_test_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Compares the Java extractor's entire output for one fixture in exact order. The caller run has
// an edge but no function row, since callers are found by walking up from the call while the
// function walk does not enter a matched method.
TEST(TreeExtractorJava, SampleGivesEveryRecord) {
  const auto extractor = syntax_tree_extractor_for("java");
  ASSERT_TRUE(extractor);
  EXPECT_EQ(extractor->name(), "java");
  const std::vector<std::string> expected{
      "F start @19 [args]",
      "F compute @32 [a]",
      "F noargs @36",
      "F fire @39",
      "C App @8",
      "C Listener @38",
      "C Mode @42",
      "K src/m.java:<top> -> src/m.java:compute",
      "K src/m.java:start -> src/m.java:compute",
      "K src/m.java:run -> src/m.java:compute",
      "I java.util.List List",
      "I java.util util",
      "I java.lang.Math.max max"};
  EXPECT_EQ(test::describe_fixture(*extractor, "sample.java", "src/m.java"), expected);
}

}  // namespace
}  // namespace vorl::core::code_analyzer
