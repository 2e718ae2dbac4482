// The Go pattern extractor on the sample fixture.
#include <gtest/gtest.h>

#include "core/code_analyzer/extractor_test_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Checks the Go records in order. Server precedes Handler because the struct pattern runs before
// the interface pattern, and both call edges start at compute, the first function listed. A
// function without parameters, main, shows no brackets.
TEST(PatternExtractorGo, SampleGivesEveryRecord) {
  const auto extractor = pattern_extractor_for("go");
  ASSERT_TRUE(extractor);
  EXPECT_EQ(extractor->name(), "go");
  const std::vector<std::string> expected{
      "F compute @26 [a|b|name]",
      "F main @40",
      "C Server @9",
      "C Handler @13",
      "K src/m.go:compute -> src/m.go:compute",
      "K src/m.go:compute -> src/m.go:main",
      "I fmt fmt"};
  EXPECT_EQ(test::describe_fixture(*extractor, "sample.go", "src/m.go"), expected);
}

}  // namespace
}  // namespace vorl::core::code_analyzer
