// The JavaScript syntax-tree extractor on the sample fixture.
#include <gtest/gtest.h>

#include "core/code_analyzer/extractor_test_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Compares the JavaScript extractor's entire output for one fixture in exact order. The nested
// function inner has its own row, and its call to compute is credited to it rather than to an
// outer function. Widget lists its methods as members, while Empty has none and so shows no
// brackets.
TEST(TreeExtractorJavaScript, SampleGivesEveryRecord) {
  const auto extractor = syntax_tree_extractor_for("javascript");
  ASSERT_TRUE(extractor);
  EXPECT_EQ(extractor->name(), "javascript");
  const std::vector<std::string> expected{
      "F compute @7 [a|b|...more]",
      "F start @11",
      "F inner @17",
      "F constructor @24 [props]",
      "F render @27",
      "C Widget @22 [constructor|render]",
      "C Empty @32",
      "K src/m.js:start -> src/m.js:compute",
      "K src/m.js:inner -> src/m.js:compute",
      "K src/m.js:render -> src/m.js:compute",
      "K src/m.js:<top> -> src/m.js:compute",
      "I ./lib/util.js util",
      "I lib lib",
      "I react react",
      "I path path",
      "I ./data.json dataon",
      "I data data"};
  EXPECT_EQ(test::describe_fixture(*extractor, "sample.js", "src/m.js"), expected);
}

}  // namespace
}  // namespace vorl::core::code_analyzer
