/*
 * Checks the ASCII rewriting against exact expected texts, and by parsing the result back and
 * comparing it with the source value.
 */
#include "base/json/ascii_text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorl::base::json {
namespace {

TEST(AsciiJsonText, WritesEveryOtherCharacterAsAnEscape) {
  // A truncated E4 B8 becomes one replacement character, while C0 AF becomes two, one for each
  // byte.
  const struct {
    std::string_view text;
    std::string_view ascii;
  } cases[] = {
      {R"({"a":"say \"hi\"\n"})", R"({"a":"say \"hi\"\n"})"},
      {"\"\xC3\xA9\"", R"("\u00e9")"},
      {"\"\xE4\xB8\xAD\xE6\x96\x87\"", R"("\u4e2d\u6587")"},
      {"\"\xE2\x80\xA8\"", R"("\u2028")"},
      {"\"\xF0\x9F\x98\x80\"", R"("\ud83d\ude00")"},
      {"\"\xFF\"", R"("\ufffd")"},
      {"\"a\xE4\xB8\"", R"("a\ufffd")"},
      {"\"\xC0\xAF\"", R"("\ufffd\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_json_text(c.text), c.ascii) << c.text;
}

TEST(AsciiJsonText, ReadsAsTheSameValue) {
  const nlohmann::json value = {{"名前", "中文 \xF0\x9F\x98\x80 \xE2\x80\xA8 </script>"}, {"n", {1, 2.5, nullptr}}};
  // By default dump() leaves non-ASCII characters as UTF-8, so the escapes come from
  // ascii_json_text().
  const std::string ascii = ascii_json_text(value.dump());
  // The loop variable is unsigned because a signed char from 0x80 up would be negative and pass.
  for (const unsigned char c : ascii) ASSERT_LT(c, 0x80) << ascii;
  EXPECT_EQ(nlohmann::json::parse(ascii), value);
}

}  // namespace
}  // namespace vorl::base::json
