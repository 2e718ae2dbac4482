// The reader's syntax errors with their positions, number kinds and the
// nesting budget, checked through parse_json_value.
#include "base/json/reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "testing/json_texts.hpp"

namespace vorl::base::json {
namespace {

// Feeds small JSON texts to the reader and compares the outcome with exact results: decoded
// values, number kinds, or the error text with its line and column. The earlier cases go through
// parse_json_value, which reads a whole text; the later ones drive a Reader by hand, opening a
// container, asking for a key or element and then reading or skipping its value. A Reader moves
// forward as it reads, so the order of those calls matters, and a case that reads the same text
// two ways builds a new Reader for each. SyntaxCase pairs a text with its full error and serves
// several tables.
struct SyntaxCase {
  std::string text;
  std::string error;
};

TEST(JsonReaderSyntax, ErrorTextsCarryTheirPosition) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"x", "expected value at line 1 column 1"},
      {"[1,\n 2,\n x]", "expected value at line 3 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 7"},
      {"01", "invalid number at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e309]", "number out of range at line 1 column 9"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}x", "trailing characters at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto value = parse_json_value(c.text);
    // A text that is wrongly accepted ends the test here, because there would be no error to
    // compare below.
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error().to_string(), c.error) << c.text;
  }
}

TEST(JsonReaderSyntax, ErrorCategoryTellsEndOfInputApart) {
  EXPECT_EQ(parse_json_value("{\"a\":").error().category(), ErrorCategory::Eof);
  // Both texts break off after the key `a`, but here a byte is present where the colon belongs, so
  // the category is Syntax and not Eof.
  EXPECT_EQ(parse_json_value("{\"a\"x").error().category(), ErrorCategory::Syntax);
  EXPECT_EQ(parse_json_value("{\"a\"x").error().message(), "expected `:`");
}

TEST(JsonReaderSyntax, OnlyJsonWhitespaceMayTrail) {
  EXPECT_TRUE(parse_json_value(" {\"a\":1} \t\r\n").has_value());
  // Form feed is whitespace to C's isspace but not to JSON, so it counts as a trailing character.
  EXPECT_EQ(parse_json_value("1\f").error().to_string(), "trailing characters at line 1 column 2");
}

TEST(JsonReaderSyntax, StringsDecodeEscapesAndSurrogatePairs) {
  // The raw literal leaves the backslashes for the reader to decode. The surrogate pair combines
  // as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which is the four bytes F0 9F 98 80 in UTF-8.
  auto v = parse_json_value(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->get<std::string>(), "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
}

// A stream's reader: an escaped UTF-16 half without its partner reads as
// U+FFFD in a string and as itself (three bytes, lone_halves.hpp) in a piece;
// pairs, other escapes and raw text read as the strict reader reads them.
TEST(JsonReaderLoneHalves, StringsReplaceThemAndPiecesKeepThem) {
  const std::string kGrin = "\xF0\x9F\x98\x80";  // \ud83d\ude00
  const std::string kFffd = "\xEF\xBF\xBD";
  const std::string kHigh = "\xED\xA0\xBD";  // \ud83d kept
  const std::string kLow = "\xED\xB8\x80";   // \ude00 kept
  struct Case {
    std::string literal;
    std::string string;
    std::string piece;
  };
  const std::vector<Case> cases = {
      {R"("a \ud83d")", "a " + kFffd, "a " + kHigh},
      {R"("\ude00 b")", kFffd + " b", kLow + " b"},
      {R"("\uD83D\uDE00")", kGrin, kGrin},
      {R"("\ud83d\ud83d\ude00")", kFffd + kGrin, kHigh + kGrin},
      {R"("\ud800\u0041")", kFffd + "A", "\xED\xA0\x80" "A"},
      {R"("\ud800x")", kFffd + "x", "\xED\xA0\x80" "x"},
      {R"("\ude00\ud83d")", kFffd + kFffd, kLow + kHigh},
      {"\"\xE2\x82\xAC\\ud83d\xE2\x82\xAC\"", "\xE2\x82\xAC" + kFffd + "\xE2\x82\xAC",
       "\xE2\x82\xAC" + kHigh + "\xE2\x82\xAC"},
      {R"("\\ud83d \ufdd0")", "\\ud83d \xEF\xB7\x90", "\\ud83d \xEF\xB7\x90"},
  };
  const ReadOptions stream{.lone_halves = true};
  for (const Case& c : cases) {
    Reader strings(c.literal, stream);
    // The fallback text turns a refused read into a visible mismatch instead of a failure to fetch
    // the value.
    EXPECT_EQ(strings.read_str().value_or("<refused>"), c.string) << c.literal;
    Reader pieces(c.literal, stream);
    EXPECT_EQ(pieces.read_piece().value_or("<refused>"), c.piece) << c.literal;
    Reader strict(c.literal);
    // U+FFFD in the expected string marks a row with a lone half, so the strict reader must accept
    // exactly the rows without it.
    const bool paired_only = c.string.find(kFffd) == std::string::npos;
    EXPECT_EQ(strict.read_piece().has_value(), paired_only) << c.literal;
  }
  // Keys follow the string rule, so a lone half in a key is replaced, not kept.
  Reader key(R"({"k\ud83d":1})", stream);
  ASSERT_TRUE(key.begin_object("a map").has_value());
  EXPECT_EQ(key.next_key().value(), "k" + kFffd);
}

TEST(JsonReaderLoneHalves, TheRestOfAStringIsAsStrictAsEver) {
  const SyntaxCase cases[] = {
      {"\"\xff\\ud83d\"", "invalid unicode code point at line 1 column 9"},
      {"\"\\ud83d\xC3\"", "invalid unicode code point at line 1 column 9"},
      {"\"\\ud83d\\u12g4\"", "invalid escape at line 1 column 13"},
      {"\"\\ud83d", "EOF while parsing a string at line 1 column 7"},
      {"\"\\ud83d\\", "EOF while parsing a string at line 1 column 8"},
      {"\"\\ud83d\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
  };
  for (const auto& c : cases) {
    for (bool piece : {false, true}) {
      Reader reader(c.text, {.lone_halves = true});
      auto text = piece ? reader.read_piece() : reader.read_str();
      ASSERT_FALSE(text.has_value()) << c.text;
      EXPECT_EQ(text.error().to_string(), c.error) << c.text;
    }
  }
}

using vorl::testing::nested_arrays;

// The limit is hit on opening a container, so the column is that of the 128th bracket.
TEST(JsonReaderBudget, ReadsLevel127AndFailsAt128) {
  EXPECT_TRUE(parse_json_value(nested_arrays(127)).has_value());
  EXPECT_EQ(parse_json_value(nested_arrays(128)).error().to_string(),
            "recursion limit exceeded at line 1 column 128");
  std::string objects;
  // Objects draw on the same budget as arrays. The text is never closed, yet the limit is reported
  // first, at the 128th brace, before the input runs out.
  for (int i = 0; i < 128; ++i) objects += "{\"k\":";
  EXPECT_EQ(parse_json_value(objects).error().message(), "recursion limit exceeded");
}

TEST(JsonReaderBudget, SkippedValuesSpendNoLevelsAndDoNotRecurse) {
  // Far deeper than any stack would survive if skipping recursed.
  const std::string deep = nested_arrays(200000);
  // Skips a very deep value and then reads one of the given depth from the same reader. If
  // skipping used up levels without giving them back, the second read would fail even at a small
  // depth.
  auto read_after = [&](int depth) {
    const std::string text = "{\"skip\":" + deep + ",\"after\":" + nested_arrays(depth) + "}";
    Reader reader(text);
    EXPECT_TRUE(reader.begin_object("a map").has_value());
    auto key = reader.next_key();
    EXPECT_TRUE(key.has_value() && *key == "skip");
    EXPECT_TRUE(skip_json_field_value(reader).has_value());
    key = reader.next_key();
    EXPECT_TRUE(key.has_value() && *key == "after");
    return read_json_value(reader);
  };
  EXPECT_TRUE(read_after(126).has_value());  // the object's level + 126
  EXPECT_EQ(read_after(127).error().message(), "recursion limit exceeded");
}

TEST(JsonReaderSkip, MalformedSkippedValuesFail) {
  // Skipping checks the grammar too, but its wording can differ from a normal read: `{"a":1,}`
  // fails as a trailing comma when read and as a key that must be a string when skipped.
  const SyntaxCase cases[] = {
      {"{\"z\" 1}", "expected `:` at line 1 column 6"},
      {"{\"z\":[1,}", "expected value at line 1 column 9"},
      {"{\"z\":{\"a\":1,}}", "key must be a string at line 1 column 13"},
      {"{\"z\":[1 2]}", "expected `,` or `]` at line 1 column 9"},
      {"{\"z\":\"\\q\"}", "invalid escape at line 1 column 8"},
      {"{\"z\":01}", "invalid number at line 1 column 7"},
      {"{\"z\":[", "EOF while parsing a list at line 1 column 6"},
      {"{\"z\":tx}", "expected ident at line 1 column 7"},
  };
  for (const auto& c : cases) {
    Reader reader(c.text);
    ASSERT_TRUE(reader.begin_object("a map").has_value());
    // next_key succeeds even for `{"z" 1}`: it stops after the key, and the missing colon is
    // reported by whatever handles the value, here the skip.
    ASSERT_TRUE(reader.next_key().has_value());
    auto skipped = skip_json_field_value(reader);
    ASSERT_FALSE(skipped.has_value()) << c.text;
    EXPECT_EQ(skipped.error().to_string(), c.error) << c.text;
  }
}

TEST(JsonReaderNumbers, KindsAndEdges) {
  struct Case {
    const char* text;
    Number::Kind kind;
    double value;
  };
  // An integer is Unsigned up to 2^64 - 1 and Signed down to -2^63; beyond either end it becomes
  // Float instead of failing. As doubles, 2^64 - 1 and 2^64 are equal, so only the kind tells
  // those two rows apart. `-0` is Float because an integer could not keep its sign, and `1e-400`
  // underflows to zero although `1e400` is an error.
  const Case cases[] = {
      {"0", Number::Kind::Unsigned, 0},
      {"18446744073709551615", Number::Kind::Unsigned, 18446744073709551615.0},
      {"18446744073709551616", Number::Kind::Float, 18446744073709551616.0},
      {"-1", Number::Kind::Signed, -1},
      {"-9223372036854775808", Number::Kind::Signed, -9223372036854775808.0},
      {"-9223372036854775809", Number::Kind::Float, -9223372036854775809.0},
      {"-0", Number::Kind::Float, -0.0},
      {"1.0", Number::Kind::Float, 1},
      {"1E2", Number::Kind::Float, 100},
      {"2.5e-3", Number::Kind::Float, 0.0025},
      {"1e-400", Number::Kind::Float, 0},
      {"-1e-400", Number::Kind::Float, -0.0},
  };
  for (const auto& c : cases) {
    Reader reader(c.text);
    auto n = reader.read_number();
    ASSERT_TRUE(n.has_value()) << c.text;
    EXPECT_EQ(n->kind, c.kind) << c.text;
    EXPECT_EQ(n->as_double(), c.value) << c.text;
    // The comparison above treats 0.0 and -0.0 as equal, so the sign needs its own check.
    EXPECT_EQ(std::signbit(n->as_double()), std::signbit(c.value)) << c.text;
  }
  // A typed read stops after its number, which lets one reader take several separated by spaces.
  Reader max("18446744073709551615 -9223372036854775808");
  EXPECT_EQ(max.read_u64().value(), 18446744073709551615ULL);
  EXPECT_EQ(max.read_i64().value(), INT64_MIN);
}

TEST(JsonReaderNumbers, TypedReadsRefuseWhatDoesNotFit) {
  struct Case {
    const char* text;
    std::string error;
  };
  // An integer outside the range is an invalid value, while any other kind is an invalid type,
  // even the whole number `1e21`. Scalars are consumed before the error is placed, but containers
  // are not: ` [1]` gives column 1, the space alone, and `{}` gives column 0.
  const Case cases[] = {
      {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"1.5", "invalid type: floating point `1.5`, expected u32 at line 1 column 3"},
      {"-0", "invalid type: floating point `-0.0`, expected u32 at line 1 column 2"},
      {"1e21", "invalid type: floating point `1e21`, expected u32 at line 1 column 4"},
      {"\"7\"", "invalid type: string \"7\", expected u32 at line 1 column 3"},
      {"null", "invalid type: null, expected u32 at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected u32 at line 1 column 4"},
      {" [1]", "invalid type: sequence, expected u32 at line 1 column 1"},
      {"{}", "invalid type: map, expected u32 at line 1 column 0"},
  };
  for (const auto& c : cases) {
    Reader reader(c.text);
    auto n = reader.read_u32();
    ASSERT_FALSE(n.has_value()) << c.text;
    EXPECT_EQ(n.error().to_string(), c.error) << c.text;
  }
  // This is 2^63, one more than i64 can hold.
  Reader big("9223372036854775808");
  EXPECT_EQ(big.read_i64().error().message(),
            "invalid value: integer `9223372036854775808`, expected i64");
  Reader floats("3 -4 0.5");
  // Float reads take integers as well, with or without a sign.
  EXPECT_EQ(floats.read_f64().value(), 3.0);
  EXPECT_EQ(floats.read_f64().value(), -4.0);
  EXPECT_EQ(floats.read_f32().value(), 0.5f);
}

TEST(JsonReaderScalars, StringsBoolsAndNull) {
  Reader reader(R"(["x\ny", true, null, "z"])");
  ASSERT_TRUE(reader.begin_array("a sequence").has_value());
  ASSERT_TRUE(reader.next_element().value());
  EXPECT_EQ(reader.read_string().value(), "x\ny");
  ASSERT_TRUE(reader.next_element().value());
  EXPECT_EQ(reader.read_bool().value(), true);
  ASSERT_TRUE(reader.next_element().value());
  EXPECT_TRUE(reader.read_null_if_present().value());
  ASSERT_TRUE(reader.next_element().value());
  // Answering false consumes nothing, so the string can still be read by the next call.
  EXPECT_FALSE(reader.read_null_if_present().value());
  EXPECT_EQ(reader.read_str().value(), "z");
  EXPECT_FALSE(reader.next_element().value());
  // next_element only reports that no element is left; the bracket is still to be closed before
  // finish can succeed.
  EXPECT_TRUE(reader.end_array().has_value());
  EXPECT_TRUE(reader.finish().has_value());

  Reader wrong("{\"a\":\"b\\\"c\"}");
  ASSERT_TRUE(wrong.begin_object("a map").has_value());
  ASSERT_TRUE(wrong.next_key().has_value());
  // The message shows the decoded string escaped again, and the column is that of its closing
  // quote.
  EXPECT_EQ(wrong.read_bool().error().to_string(),
            "invalid type: string \"b\\\"c\", expected a boolean at line 1 column 11");
}

}  // namespace
}  // namespace vorl::base::json
