// The Rust syntax-tree extractor on the sample fixture.
#include <gtest/gtest.h>

#include "core/code_analyzer/extractor_test_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Runs the Rust extractor over sample.rs and compares its complete flattened output with a fixed
// list. The comparison is between vectors, so the order of the records counts as well as their
// text.
TEST(TreeExtractorRust, SampleGivesEveryRecord) {
  const auto extractor = syntax_tree_extractor_for("rust");
  // Has to end the test on a null result, because the extractor is dereferenced next.
  ASSERT_TRUE(extractor);
  EXPECT_EQ(extractor->name(), "rust");
  // `nested` is expected as a caller although it has no F record, and a call outside any function
  // is attributed to `<top>`.
  const std::vector<std::string> expected{
      "F new @19 [x]",
      "F scale @23 [self|a|b]",
      "F compute @30 [v]",
      "F start @34",
      "F pair @45 [(a, b)]",
      "C Point @8",
      "C Shape @12",
      "C Draw @14",
      "C Local @41",
      "K src/m.rs::new -> src/m.rs::compute",
      "K src/m.rs::scale -> src/m.rs::compute",
      "K src/m.rs::<top> -> src/m.rs::compute",
      "K src/m.rs::start -> src/m.rs::compute",
      "K src/m.rs::nested -> src/m.rs::compute",
      "I std::collections::HashMap HashMap",
      "I alpha::beta::gamma gamma",
      "I single single",
      "I std::io io",
      "I std::io::Read Read",
      "I crate::model::Item Item"};
  EXPECT_EQ(test::describe_fixture(*extractor, "sample.rs", "src/m.rs"), expected);
}

}  // namespace
}  // namespace vorl::core::code_analyzer
