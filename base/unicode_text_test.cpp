// Lower-casing and trimming by the Unicode tables, not the ASCII ones.
#include "base/unicode_text.hpp"

#include <utility>

#include <gtest/gtest.h>

namespace vorl::base {
namespace {

TEST(UnicodeText, LowerCase) {
  const std::pair<std::string_view, std::string_view> names[] = {
      {"TypeScript", "typescript"},
      {"\u00c4RGER", "\u00e4rger"},
      {"\u0130", "i\u0307"},  // full lower-casing: one capital, two code points
      {"A\xff", "a\uFFFD"},
  };
  for (const auto& [name, lower] : names) EXPECT_EQ(lower_case(name), lower) << name;
}

TEST(UnicodeText, TrimSpace) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" \t\na b\r\n", "a b"},
      {"\u3000\u00a0name\u2029", "name"},  // ideographic, no-break and paragraph spaces
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero width space is not White_Space
      {"  \xff ", "\xff"},                 // an invalid byte ends the trim
      {"   ", ""},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_space(text), trimmed) << text;
}

}  // namespace
}  // namespace vorl::base
