// The Rust pattern extractor on the sample fixture.
#include <gtest/gtest.h>

#include "core/code_analyzer/extractor_test_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Checks the Rust records in order. The impl block follows the struct and is named after its line,
// 18. A use path is cut only at its last "::", so a braced group or an "as" alias stays in the
// symbol as written.
TEST(PatternExtractorRust, SampleGivesEveryRecord) {
  const auto extractor = pattern_extractor_for("rust");
  ASSERT_TRUE(extractor);
  EXPECT_EQ(extractor->name(), "rust");
  const std::vector<std::string> expected{
      "F compute @30 [v]",
      "F pair @45 [(a|b]",
      "C Point @8",
      "C impl@18 @18",
      "K src/m.rs:compute -> src/m.rs:compute",
      "K src/m.rs:compute -> src/m.rs:pair",
      "I std::collections::HashMap HashMap",
      "I alpha::beta::gamma gamma",
      "I single single",
      "I std::io::{self, Read} {self, Read}",
      "I crate::model::Item as It Item as It"};
  EXPECT_EQ(test::describe_fixture(*extractor, "sample.rs", "src/m.rs"), expected);
}

}  // namespace
}  // namespace vorl::core::code_analyzer
