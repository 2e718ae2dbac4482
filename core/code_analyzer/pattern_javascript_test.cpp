// The JavaScript pattern extractor on the sample fixture.
#include <gtest/gtest.h>

#include "core/code_analyzer/extractor_test_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Checks that the JavaScript extractor gives the expected records, in order, for a JavaScript
// sample and for a TypeScript one. Variable-bound functions come without parameters, and a class
// with no methods found, such as Empty, has no method list. Call edges start at the first function
// listed: compute in one sample, area in the other.
TEST(PatternExtractorJavaScript, SampleGivesEveryRecord) {
  const auto extractor = pattern_extractor_for("javascript");
  ASSERT_TRUE(extractor);
  EXPECT_EQ(extractor->name(), "javascript");
  const std::vector<std::string> expected{
      "F compute @7 [a|b = 2|{ c }|...more]",
      "F start @11",
      "F arrow @35",
      "C Widget @22 [render]",
      "C Empty @32",
      "K src/m.js:compute -> src/m.js:start",
      "K src/m.js:compute -> src/m.js:compute",
      "I ./lib/util.js util.js",
      "I react react",
      "I ./data.json data.json",
      "I fs fs"};
  EXPECT_EQ(test::describe_fixture(*extractor, "sample.js", "src/m.js"), expected);
}

// TypeScript text has no pattern extractor of its own.
TEST(PatternExtractorJavaScript, ServesTypeScriptSample) {
  const auto extractor = pattern_extractor_for("typescript");
  ASSERT_TRUE(extractor);
  EXPECT_EQ(extractor->name(), "javascript");
  // Order follows the pattern table, not the text: add at 37 comes after main at 44 because
  // declarations are collected before arrow functions. The three entries for over stay separate,
  // each with its own line.
  const std::vector<std::string> expected{
      "F area @29 [w|h?|...rest]",
      "F over @33 [a]",
      "F over @34 [a]",
      "F over @35 [a]",
      "F step @40 [n]",
      "F main @44 [{ a|b }]",
      "F add @37",
      "F handler @51",
      "C Store @16 [save|stop]",
      "K src/m.ts:area -> src/m.ts:over",
      "K src/m.ts:area -> src/m.ts:step",
      "K src/m.ts:area -> src/m.ts:main",
      "K src/m.ts:area -> src/m.ts:area",
      "I ./utils/format.js format.js",
      "I ./view.tsx view.tsx",
      "I fs fs"};
  EXPECT_EQ(test::describe_fixture(*extractor, "sample.ts", "src/m.ts"), expected);
}

}  // namespace
}  // namespace vorl::core::code_analyzer
