// The writer: float layout, escapes, invalid UTF-8, compact and pretty forms.
#include "base/json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "base/json/float_format.hpp"
#include "base/json/reader.hpp"

namespace vorl::base::json {
namespace {

TEST(JsonFloat, SixtyFourBitLayout) {
  struct Case {
    double value;
    const char* text;
  };
  // The rows sit on both sides of the layout changes: 1e15 is spelled out while 1e16 takes an
  // exponent, and 0.00001 is plain while 0.000001 becomes 1e-6. The floats widened to double show
  // their 32-bit rounding, as 0.7f gives 0.699999988079071.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-2.5, "-2.5"},
      {100.0, "100.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e21, "1e21"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {0.00014, "0.00014"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {0.0000014, "1.4e-6"},
      {static_cast<double>(0.14f) / 1e6, "1.4000000059604645e-7"},
      {static_cast<double>(0.7f), "0.699999988079071"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f64(c.value), c.text) << c.text;
}

TEST(JsonFloat, ThirtyTwoBitLayout) {
  struct Case {
    float value;
    const char* text;
  };
  // The limits differ from the 64-bit ones: 1e12f is still spelled out and 1e13f is not, while
  // 1e-6f stays plain and 1e-7f takes an exponent. Shortest is judged among floats here, so 0.7f
  // is just 0.7.
  const Case cases[] = {
      {0.7f, "0.7"},
      {0.0f, "0.0"},
      {0.14f, "0.14"},
      {16777216.0f, "16777216.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {1e-6f, "0.000001"},
      {1e-7f, "1e-7"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f32(c.value), c.text) << c.text;
}

TEST(JsonFloat, WrittenFloatsReadBackExactly) {
  // The fixed seed makes every run draw the same numbers, so a failure can be repeated.
  std::mt19937_64 rng(42);
  for (int i = 0; i < 20000; ++i) {
    // Random bits, rather than random numbers in a range, reach all exponents, both signs and
    // subnormal values.
    const std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Infinities and NaN are written as null and could not be read back as numbers. Skipping here
    // also skips the 32-bit half of this draw.
    if (!std::isfinite(d)) continue;
    const std::string text = format_f64(d);
    Reader reader(text);
    // The comparison is exact, with no tolerance, though == does not tell -0.0 from 0.0.
    EXPECT_EQ(reader.read_f64().value(), d) << format_f64(d);
    float f;
    const auto bits32 = static_cast<std::uint32_t>(bits);
    std::memcpy(&f, &bits32, sizeof f);
    if (!std::isfinite(f)) continue;
    const std::string text32 = format_f32(f);
    Reader reader32(text32);
    EXPECT_EQ(reader32.read_f32().value(), f) << format_f32(f);
  }
}

TEST(JsonString, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string text;
    std::string json;
  };
  // The control-character row gives its length, 4, because a plain literal would end at its
  // leading zero byte. 0x7f is expected raw: JSON requires escapes only below 0x20, besides the
  // quote and the backslash.
  const Case cases[] = {
      {"plain / é 😀", "\"plain / é 😀\""},
      {"\"\\", R"("\"\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.json);
  }
}

TEST(JsonString, InvalidUtf8IsWrittenAsReplacementCharacters) {
  struct Case {
    std::string text;
    std::string json;
  };
  const std::string r = "\xEF\xBF\xBD";
  // The literal "a\xff" "b" is split because b is a hex digit and would join the escape. C0 can
  // start no character and A0 may not follow ED, so each byte of those rows is replaced by itself.
  // In the last row the euro sign survives and only the stray 80 is replaced.
  const Case cases[] = {
      {"a\xff" "b", "\"a" + r + "b\""},
      {"\xe2\x82", "\"" + r + "\""},            // a cut-off character is one replacement
      {"\xc0\xaf", "\"" + r + r + "\""},        // overlong form
      {"\xed\xa0\x80", "\"" + r + r + r + "\""},  // an encoded surrogate
      {"ok\xe2\x82\xac\x80", "\"ok\xe2\x82\xac" + r + "\""},
  };
  for (const auto& c : cases) {
    Writer w;
    w.string(c.text);
    EXPECT_EQ(w.text(), c.json);
    Reader back(w.text());
    EXPECT_TRUE(back.read_string().has_value());  // always valid JSON
  }
}

// Both style tests share these calls, so their expected texts differ in layout alone. The keys are
// deliberately unsorted, and a and e hold empty containers.
void write_sample(Writer& w) {
  w.begin_object();
  w.key("b");
  w.begin_array();
  w.integer(1);
  w.integer(-2);
  w.float64(0.5);
  w.end_array();
  w.key("a");
  w.begin_object();
  w.end_object();
  w.key("e");
  w.begin_array();
  w.end_array();
  w.key("n");
  w.null();
  w.key("t");
  w.boolean(true);
  w.key("r");
  w.raw("{\"x\":1}");
  w.key("u");
  // This value needs the unsigned path of integer(); as a signed 64-bit number it would come out
  // as -1.
  w.integer(std::numeric_limits<std::uint64_t>::max());
  w.key("f");
  w.float32(0.7f);
  w.end_object();
}

TEST(JsonWriter, CompactKeepsTheGivenKeyOrder) {
  Writer w;
  write_sample(w);
  EXPECT_EQ(w.text(),
            R"({"b":[1,-2,0.5],"a":{},"e":[],"n":null,"t":true,"r":{"x":1},"u":18446744073709551615,"f":0.7})");
}

TEST(JsonWriter, PrettyIndentsByTwoSpaces) {
  Writer w(Style::Pretty);
  write_sample(w);
  // The raw member keeps its own compact form, {"x":1}, because raw() inserts text without laying
  // it out again.
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"b\": [\n"
            "    1,\n"
            "    -2,\n"
            "    0.5\n"
            "  ],\n"
            "  \"a\": {},\n"
            "  \"e\": [],\n"
            "  \"n\": null,\n"
            "  \"t\": true,\n"
            "  \"r\": {\"x\":1},\n"
            "  \"u\": 18446744073709551615,\n"
            "  \"f\": 0.7\n"
            "}");
}

}  // namespace
}  // namespace vorl::base::json
