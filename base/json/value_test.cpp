// nlohmann values: number kinds and key order through the reader, and
// sorted against insertion order through the writer.
#include "base/json/value.hpp"

#include <gtest/gtest.h>

namespace vorl::base::json {
namespace {

TEST(JsonValue, NumberKindsAreKept) {
  // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value; one more no longer fits
  // and becomes a float. -0 is a float too, since an integer cannot hold the sign of zero.
  auto v = parse_json_value(R"([0, 18446744073709551615, 18446744073709551616, -1, -0, 1.0, 2e0])");
  ASSERT_TRUE(v.has_value());
  const auto& a = *v;
  EXPECT_TRUE(a[0].is_number_unsigned());
  EXPECT_EQ(a[1].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_TRUE(a[2].is_number_float());
  // is_number_integer is also true for unsigned numbers in nlohmann, so the second check is needed
  // to prove the signed kind.
  EXPECT_TRUE(a[3].is_number_integer() && !a[3].is_number_unsigned());
  EXPECT_TRUE(a[4].is_number_float());
  EXPECT_TRUE(a[5].is_number_float());
  EXPECT_EQ(to_json_text(a), "[0,18446744073709551615,1.8446744073709552e19,-1,-0.0,1.0,2.0]");
}

TEST(JsonValue, RepeatedKeyKeepsItsLastValue) {
  auto sorted = parse_json_value(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(sorted.has_value());
  EXPECT_EQ(to_json_text(*sorted), R"({"a":2,"b":3})");
  auto ordered = parse_ordered_json_value(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(ordered.has_value());
  // b keeps its first place but takes the value 3.
  EXPECT_EQ(to_json_text(*ordered), R"({"b":3,"a":2})");
}

TEST(JsonValue, SortedKeysInAscendingByteOrder) {
  // The first bytes are B 0x42, a 0x61, b 0x62 and 0xC3, which must compare as unsigned to come
  // last.
  nlohmann::json v = {{"b", 1}, {"B", 2}, {"\xc3\xa9", 3}, {"a", {{"z", 1}, {"y", 2}}}};
  EXPECT_EQ(to_json_text(v), "{\"B\":2,\"a\":{\"y\":2,\"z\":1},\"b\":1,\"\xc3\xa9\":3}");
  EXPECT_EQ(to_json_text(nlohmann::json::object(), Style::Pretty), "{}");
  EXPECT_EQ(to_json_text(nlohmann::json{{"a", nlohmann::json::array()}}, Style::Pretty),
            "{\n  \"a\": []\n}");
}

TEST(JsonValue, WritingNeverThrowsOnBadText) {
  // 0xff never occurs in UTF-8, and 0xc3 opens a two-byte character that is cut off here.
  // nlohmann's own dump throws on such text by default.
  nlohmann::json v = {{"k\xff", "v\xc3"}};
  EXPECT_EQ(to_json_text(v), "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD\"}");
  EXPECT_TRUE(parse_json_value(to_json_text(v)).has_value());
}

TEST(JsonValue, UnexpectedDescribesTheValue) {
  EXPECT_EQ(unexpected_of(nlohmann::json(-3)).to_string(), "integer `-3`");
  EXPECT_EQ(unexpected_of(nlohmann::json("s")).to_string(), "string \"s\"");
  EXPECT_EQ(unexpected_of(nlohmann::json::array()).to_string(), "sequence");
  EXPECT_EQ(unexpected_of(nlohmann::json()).to_string(), "null");
}

}  // namespace
}  // namespace vorl::base::json
