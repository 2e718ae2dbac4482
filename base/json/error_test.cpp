// The debug renderings inside error and log texts: quoting and what a found
// value looks like.
#include "base/json/error.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vorl::base::json {
namespace {

TEST(JsonErrorText, DebugQuoting) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", R"("plain")"},
      {R"(C:\a "b")", R"("C:\\a \"b\"")"},
      {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
      {std::string_view("\0\x1b\x7f", 3), R"("\0\u{1b}\u{7f}")"},
      {"caf\xc3\xa9 \xe4\xb8\xad", "\"caf\xc3\xa9 \xe4\xb8\xad\""},
      // A lone continuation byte, a cut two-byte character, an overlong form.
      {"/a\x80/b\xc3", R"("/a\x80/b\xc3")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},
  };
  for (const auto& [text, quoted] : cases) {
    std::string out;
    append_debug_quoted(out, text);
    EXPECT_EQ(out, quoted);
  }
}

TEST(JsonErrorText, FoundValues) {
  const std::pair<Unexpected, std::string_view> cases[] = {
      {Unexpected::of_float(1.5), "floating point `1.5`"},
      {Unexpected::of_float(std::numeric_limits<double>::infinity()), "floating point `inf`"},
      {Unexpected::of_float(-std::numeric_limits<double>::infinity()), "floating point `-inf`"},
      {Unexpected::of_float(std::numeric_limits<double>::quiet_NaN()), "floating point `NaN`"},
      {Unexpected::of_string("a\"b"), R"(string "a\"b")"},
  };
  for (const auto& [found, text] : cases) EXPECT_EQ(found.to_string(), text);
}

}  // namespace
}  // namespace vorl::base::json
