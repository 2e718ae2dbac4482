// The Go syntax-tree extractor on the sample fixture.
#include <gtest/gtest.h>

#include "core/code_analyzer/extractor_test_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Compares the Go extractor's entire output for one fixture, row by row and in order. Type rows
// carry the line of the enclosing declaration and no members, and an import's symbol is the part
// after the last slash, so encoding/json gives json.
TEST(TreeExtractorGo, SampleGivesEveryRecord) {
  const auto extractor = syntax_tree_extractor_for("go");
  ASSERT_TRUE(extractor);
  EXPECT_EQ(extractor->name(), "go");
  const std::vector<std::string> expected{
      "F compute @26 [a|b|name]",
      "F Start @30 [addr]",
      "F main @40",
      "C Server @9",
      "C Handler @13",
      "C Pair @19",
      "K src/m.go:<top> -> src/m.go:compute",
      "K src/m.go:Start -> src/m.go:compute",
      "K src/m.go:main -> src/m.go:compute",
      "I fmt fmt",
      "I encoding/json json",
      "I strings strings"};
  EXPECT_EQ(test::describe_fixture(*extractor, "sample.go", "src/m.go"), expected);
}

}  // namespace
}  // namespace vorl::core::code_analyzer
