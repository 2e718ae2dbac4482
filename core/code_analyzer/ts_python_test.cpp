// The Python syntax-tree extractor on the sample fixture.
#include <gtest/gtest.h>

#include "core/code_analyzer/extractor_test_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Compares the Python extractor's entire output for one fixture in exact order. The default `(1,
// 2)` stays whole because commas inside brackets do not split. The method size has a function row
// but is no member of Store, as members must stand directly in the class body. The import `.` has
// an empty symbol, nothing following its last dot.
TEST(TreeExtractorPython, SampleGivesEveryRecord) {
  const auto extractor = syntax_tree_extractor_for("python");
  ASSERT_TRUE(extractor);
  EXPECT_EQ(extractor->name(), "python");
  const std::vector<std::string> expected{
      "F helper @10 [x]",
      "F save @15 [self|item|b\"]",
      "F size @19 [self]",
      "F load @22 [self]",
      "F make @27",
      "F f @36 [self|x|*args|**kwargs]",
      "F h @42 [a|b=(1, 2)|c]",
      "C Store @14 [save|load]",
      "C Local @43",
      "K src/m.py:save -> src/m.py:helper",
      "K src/m.py:load -> src/m.py:save",
      "K src/m.py:inner -> src/m.py:helper",
      "K src/m.py:h -> src/m.py:helper",
      "K src/m.py:<top> -> src/m.py:helper",
      "I os.path path",
      "I numpy as np numpy as np",
      "I a a",
      "I pkg.sub sub",
      "I . ",
      "I ..models models"};
  EXPECT_EQ(test::describe_fixture(*extractor, "sample.py", "src/m.py"), expected);
}

}  // namespace
}  // namespace vorl::core::code_analyzer
