// The TypeScript syntax-tree extractor on the sample fixture.
#include <gtest/gtest.h>

#include "core/code_analyzer/extractor_test_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Runs the TypeScript extractor over sample.ts and compares everything it reports, in order, with
// a fixed list, so a changed node table or member rule shows up here as a difference.
TEST(TreeExtractorTypeScript, SampleGivesEveryRecord) {
  const auto extractor = syntax_tree_extractor_for("typescript");
  ASSERT_TRUE(extractor);
  EXPECT_EQ(extractor->name(), "typescript");
  // `over` is listed three times because function_signature counts as a function kind. `r` is a
  // caller without an F record, since variable_declarator is a caller kind but not a function
  // kind. Color and Id carry no member list, as members are read only for classes and interfaces.
  const std::vector<std::string> expected{
      "F constructor @18 [name]",
      "F save @19 [item]",
      "F stop @26",
      "F area @29 [w|h|...rest]",
      "F over @33 [a]",
      "F over @34 [a]",
      "F over @35 [a]",
      "F add @37 [a|b]",
      "F inc @38",
      "F step @40 [n]",
      "F main @44 [{ a, b }]",
      "F handler @51",
      "C Shape @7 [id]",
      "C Color @12",
      "C Id @14",
      "C Store @16 [count|constructor|save]",
      "K src/m.ts:save -> src/m.ts:step",
      "K src/m.ts:main -> src/m.ts:step",
      "K src/m.ts:main -> src/m.ts:area",
      "K src/m.ts:<top> -> src/m.ts:step",
      "K src/m.ts:r -> src/m.ts:step",
      "I react react",
      "I React React",
      "I ./utils/format.js format",
      "I ./polyfill polyfill",
      "I ./view.tsx viewx",
      "I view view"};
  EXPECT_EQ(test::describe_fixture(*extractor, "sample.ts", "src/m.ts"), expected);
}

}  // namespace
}  // namespace vorl::core::code_analyzer
