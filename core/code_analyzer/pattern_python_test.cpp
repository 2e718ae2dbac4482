// The Python pattern extractor on the sample fixture.
#include <gtest/gtest.h>

#include "core/code_analyzer/extractor_test_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Checks the Python records in order. Unlike the other samples, call edges start at different
// functions, since the caller is the nearest one above the call. "os.path" stays whole as a
// symbol, while "pkg.sub.name" was joined from module and name and keeps just "name".
TEST(PatternExtractorPython, SampleGivesEveryRecord) {
  const auto extractor = pattern_extractor_for("python");
  ASSERT_TRUE(extractor);
  EXPECT_EQ(extractor->name(), "python");
  const std::vector<std::string> expected{
      "F helper @10 [x]",
      "F make @25",
      "F f @36 [self|x|*args|**kwargs]",
      "C Store @14 [save|size|load|make|inner]",
      "K src/m.py:helper -> src/m.py:helper",
      "K src/m.py:make -> src/m.py:make",
      "K src/m.py:make -> src/m.py:f",
      "K src/m.py:f -> src/m.py:helper",
      "I os.path os.path",
      "I numpy numpy",
      "I a a",
      "I b b",
      "I pkg.sub.name name",
      "I __future__.annotations annotations"};
  EXPECT_EQ(test::describe_fixture(*extractor, "sample.py", "src/m.py"), expected);
}

}  // namespace
}  // namespace vorl::core::code_analyzer
