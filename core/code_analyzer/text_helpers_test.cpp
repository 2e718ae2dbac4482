// The parameter-name rules of the pattern tier, folder texts and the
// Unicode lower-casing of language names.
#include "core/code_analyzer/text_helpers.hpp"

#include <utility>

#include <gtest/gtest.h>

namespace vorl::core::code_analyzer {
namespace {

using Names = std::vector<std::string>;

TEST(SplitParameterNames, EachRuleNamesEveryCommaSeparatedPart) {
  struct Case {
    ParameterRule rule;
    std::string_view text;
    Names names;
  };
  const Case cases[] = {
      {ParameterRule::C, "const char *name, int n", {"name", "n"}},
      {ParameterRule::C, "char **argv", {"argv"}},
      {ParameterRule::C, "int *", {""}},
      {ParameterRule::C, "int values[]", {"values[]"}},
      {ParameterRule::Java, "String[] args", {"args"}},
      {ParameterRule::Java, "int a[]", {"a"}},
      // Commas never nest: a generic type's comma splits it too.
      {ParameterRule::Java, "Map<String, Integer> m", {"Map<String", "m"}},
      {ParameterRule::Python, "self, x: int = 3, *args", {"self", "x", "*args"}},
      {ParameterRule::Python, "y=2", {"y=2"}},
      {ParameterRule::Python, "x : int", {"x "}},
      {ParameterRule::Rust, "&mut self, x: u32", {"&mut self", "x"}},
      {ParameterRule::Rust, "x : u32", {"x"}},
      {ParameterRule::Go, "a, b int", {"a", "b"}},
      {ParameterRule::Go, "ctx context.Context", {"ctx"}},
      {ParameterRule::Go, "a,,b", {"a", "", "b"}},
      {ParameterRule::C, "a,", {"a", ""}},
      // Unicode white space trims and separates words like ASCII blanks.
      {ParameterRule::Go, "\u00a0x\u2003int\u3000", {"x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_parameter_names(c.text, c.rule), c.names) << c.text;
  }
}

TEST(TextHelpers, FolderTexts) {
  const std::pair<std::string_view, std::string_view> folders[] = {
      {"C:\\work\\src", "C:/work/src"}, {"src/app/", "src/app/"}, {"d\xff/e", "d\uFFFD/e"}};
  for (const auto& [folder, text] : folders) EXPECT_EQ(folder_path_text(folder), text) << folder;
}

}  // namespace
}  // namespace vorl::core::code_analyzer
