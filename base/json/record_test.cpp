// Record reading: field tables, duplicate and missing fields, the array form,
// lists, variants and where each error is placed.
#include "base/json/record.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json/buffered.hpp"
#include "base/try.hpp"

namespace vorl::base::json {
namespace {

// Reads a small record through the shape table and checks both its values and the placement of its
// errors. A text goes through parse_text to read_sample, which hands each field id to a switch
// that fills a Sample. Later cases put the same record reader inside lists, under the nesting
// limit and under a reader that passes over what does not fit. The rest cover optional values,
// maps, variants, error wording and buffered values.
struct Sample {
  std::uint32_t count = 0;
  std::optional<std::string> label;
  bool flag = false;
};

// The order here fixes both the ids used by the switch in read_sample and the order of values in
// the array form, so the two must change together. The three fields cover one presence each.
constexpr RecordShape<3> kSampleShape{
    "struct Sample",
    {{{"count"}, {"label", Presence::Optional}, {"flag", Presence::Defaulted}}}};

Result<Sample> read_sample(Reader& r) {
  Sample s;
  // The returned mask is dropped, since an absent field simply keeps Sample's own initial value.
  // Each case must read exactly one value, or the reader would be out of step for the next key.
  VORL_TRY(read_record(r, kSampleShape, [&](Reader& in, std::size_t id) -> Result<void> {
    switch (id) {
      case 0: s.count = VORL_TRY(in.read_u32()); return {};
      case 1:
        // A null is consumed by the check and leaves the label empty; anything else is still
        // unread and goes to read_string.
        if (!VORL_TRY(in.read_null_if_present())) s.label = VORL_TRY(in.read_string());
        return {};
      default: s.flag = VORL_TRY(in.read_bool()); return {};
    }
  }));
  return s;
}

Result<Sample> parse_sample(std::string_view text) { return parse_text(text, read_sample); }

TEST(JsonRecord, ReadsBothFormsAndSkipsUnknownKeys) {
  // The unlisted `zz` comes first and holds nested containers, so the later fields are found only
  // if it is skipped whole. The fields also come out of declared order.
  auto a = parse_sample(R"({"zz":{"deep":[1,{"x":null}]},"label":"l","count":7,"flag":true})");
  ASSERT_TRUE(a.has_value()) << a.error().to_string();
  EXPECT_EQ(a->count, 7u);
  EXPECT_EQ(a->label, "l");
  EXPECT_TRUE(a->flag);

  auto b = parse_sample(R"({"count":1,"label":null})");
  ASSERT_TRUE(b.has_value());
  EXPECT_FALSE(b->label.has_value());

  auto c = parse_sample(R"([2, "x"])");  // the defaulted field may be left out
  ASSERT_TRUE(c.has_value()) << c.error().to_string();
  EXPECT_EQ(c->count, 2u);
  EXPECT_FALSE(c->flag);
}

TEST(JsonRecord, KeysMatchExactly) {
  // `Count` is treated as an unlisted key and skipped, so what fails is the absent `count`.
  EXPECT_EQ(parse_sample(R"({"Count":1})").error().message(), "missing field `count`");
}

TEST(JsonRecord, ErrorsAndTheirPositions) {
  struct Case {
    const char* text;
    std::string error;
  };
  // The column shows how far reading had got. A duplicate is placed after its second key (column
  // 18) before the value is read, while a missing field or short array is placed after the closing
  // bracket. In the four-value array the fourth value is byte 13, where closing the array fails.
  const Case cases[] = {
      {R"({"count":1,"count":2})", "duplicate field `count` at line 1 column 18"},
      {R"({"label":"x"})", "missing field `count` at line 1 column 13"},
      {R"({})", "missing field `count` at line 1 column 2"},
      {R"({"count":"x"})", "invalid type: string \"x\", expected u32 at line 1 column 12"},
      {R"({"count":[1]})", "invalid type: sequence, expected u32 at line 1 column 9"},
      {R"({"count":1,"label":5})", "invalid type: integer `5`, expected a string at line 1 column 20"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
      {R"([1])", "invalid length 1, expected struct Sample with 3 elements at line 1 column 3"},
      {R"([])", "invalid length 0, expected struct Sample with 3 elements at line 1 column 2"},
      {R"([1,"x",true,4])", "trailing characters at line 1 column 13"},
      {R"([1,"x",true,])", "trailing comma at line 1 column 13"},
      {R"({"count":1,})", "trailing comma at line 1 column 12"},
      {R"({"count":1)", "EOF while parsing an object at line 1 column 10"},
  };
  for (const auto& c : cases) {
    auto s = parse_sample(c.text);
    ASSERT_FALSE(s.has_value()) << c.text;
    EXPECT_EQ(s.error().to_string(), c.error) << c.text;
  }
}

TEST(JsonRecord, RecordsSpendNestingLevels) {
  // A list of lists of ... of samples: the sample is one more level.
  auto nested = [](int lists) {
    return std::string(lists, '[') + R"({"count":1})" + std::string(lists, ']');
  };
  // Descends through the lists until it meets something that is not an array, then reads that as a
  // sample.
  auto read_nested = [&](std::string_view text) {
    return parse_text(text, [](Reader& r) -> Result<int> {
      int depth = 0;
      // A std::function, because the lambda has to name itself to read the inner lists.
      std::function<Result<void>(Reader&)> one = [&](Reader& in) -> Result<void> {
        if (VORL_TRY(in.peek()) == Kind::Array) {
          ++depth;
          return read_seq(in, one);
        }
        VORL_TRY(read_sample(in));
        return {};
      };
      VORL_TRY(one(r));
      return depth;
    });
  };
  // 126 lists and the sample's object make 127 levels, the most allowed. With 127 lists the object
  // is level 128, and its brace is byte 128.
  EXPECT_TRUE(read_nested(nested(126)).has_value());
  EXPECT_EQ(read_nested(nested(127)).error().to_string(),
            "recursion limit exceeded at line 1 column 128");
}

TEST(JsonRecord, OptionalValues) {
  const auto read_label = [](std::string_view text, std::optional<std::string>& label) {
    Reader reader(text);
    return read_optional(reader, label, [](Reader& r, std::string& out) -> Result<void> {
      out = VORL_TRY(r.read_string());
      return {};
    });
  };
  // Starts with a value so that replacing, keeping and clearing it can each be seen on the same
  // variable.
  std::optional<std::string> label = "old";
  ASSERT_TRUE(read_label(R"("new")", label));
  EXPECT_EQ(label, "new");
  auto failed = read_label("5", label);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "invalid type: integer `5`, expected a string at line 1 column 1");
  EXPECT_EQ(label, "new");  // untouched by a failed read
  ASSERT_TRUE(read_label(" null", label));
  EXPECT_FALSE(label);
}

TEST(JsonRecord, ListsAndMaps) {
  auto list = parse_text("[1, 2 ,3]", [](Reader& r) {
    return read_list<std::uint32_t>(r, [](Reader& in) { return in.read_u32(); });
  });
  EXPECT_EQ(list.value(), (std::vector<std::uint32_t>{1, 2, 3}));
  // A null is not taken for an empty list.
  auto bad = parse_text("null", [](Reader& r) {
    return read_list<std::uint32_t>(r, [](Reader& in) { return in.read_u32(); });
  });
  EXPECT_EQ(bad.error().to_string(), "invalid type: null, expected a sequence at line 1 column 4");

  // A vector of pairs and not a map, so that both entries for `a` remain visible.
  std::vector<std::pair<std::string, std::string>> entries;
  auto map = parse_text(R"({"a":"1","b":"2","a":"3"})", [&](Reader& r) {
    return read_map(r, [&](std::string&& key, Reader& in) -> Result<void> {
      entries.emplace_back(std::move(key), VORL_TRY(in.read_string()));
      return {};
    });
  });
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].second, "3");
}

TEST(JsonRecord, ElementErrorsRaisedWithoutPositionArePlacedAfterTheElement) {
  // Consumes the element and then fails with an error that has no position, which leaves the
  // placing to read_seq.
  auto fail = [](Reader& r) -> Result<void> {
    VORL_TRY(r.skip_value());
    return std::unexpected(Error("data did not match"));
  };
  EXPECT_EQ(parse_text("[{} ]", [&](Reader& r) { return read_seq(r, fail); }).error().to_string(),
            "data did not match at line 1 column 5");
  // Closing the array fails here because another element follows. The reader has by then taken the
  // comma and the space, so the column is 5 again, just before the `1`.
  EXPECT_EQ(parse_text("[{}, 1]", [&](Reader& r) { return read_seq(r, fail); }).error().to_string(),
            "data did not match at line 1 column 5");
}

// A stream's reader: a repeated key is read over the first value and noted;
// a value that does not fit is passed over whole and reading goes on after
// it; the first thing passed over is what a strict read would have failed
// with; malformed JSON still fails.
TEST(JsonRecord, AStreamsReaderPassesOverWhatDoesNotFit) {
  struct Case {
    const char* text;
    std::vector<std::uint32_t> counts;  // the samples read, by count
    std::string passed_over;            // "" when nothing was
  };
  // Only the first problem is kept: the third row also has a bad `flag`, but the report stays with
  // the string `x`. In the fifth row the repeated key is noted first and the record is then
  // dropped for its second value; going back to skip it does not erase the note. `[5]` is dropped
  // because the array form needs the label too.
  const std::vector<Case> cases = {
      {R"([{"count":1}, {"count":2}])", {1, 2}, ""},
      {R"([{"count":1,"count":2}])", {2}, "duplicate field `count` at line 1 column 19"},
      {R"([{"count":"x"}, {"count":3,"flag":[{}]}, {"count":4}])", {4},
       "invalid type: string \"x\", expected u32 at line 1 column 13"},
      {R"([null, [5], {"count":8}])", {8}, "invalid type: null, expected struct Sample at line 1 column 5"},
      {R"([{"count":5,"count":"x"}, {"count":6}])", {6}, "duplicate field `count` at line 1 column 19"},
      {R"([{"label":"l"}, {"count":7}])", {7}, "missing field `count` at line 1 column 14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Reader reader(c.text, {.repeated_keys = true});
    std::vector<std::uint32_t> counts;
    auto read = read_seq(reader, [&](Reader& r) -> Result<void> {
      Sample sample;
      // assign turns the Result holding a Sample into the Result<void> that read_or_pass_over
      // expects. The sample is filled only when the answer is true, so nothing is counted
      // otherwise.
      if (VORL_TRY(read_or_pass_over(r, [&](Reader& in) { return assign(sample, read_sample(in)); }))) {
        counts.push_back(sample.count);
      }
      // Success is returned for a dropped element too, since an error here would end the list.
      return {};
    });
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_TRUE(reader.finish().has_value());
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(reader.passed_over() ? reader.passed_over()->to_string() : "", c.passed_over);
  }
  // In both texts the string `x` is a Data error at first, which would be passed over. Skipping
  // the record then runs into the broken part, `[1,]` in one and `]` in place of a closing brace
  // in the other, and that error is the one returned.
  for (const char* malformed : {R"([{"count":"x", "flag":[1,]}])", R"([{"count":"x"])"}) {
    Reader reader(malformed, {.repeated_keys = true});
    auto read = read_seq(reader, [](Reader& r) -> Result<void> {
      Sample sample;
      VORL_TRY(read_or_pass_over(r, [&](Reader& in) { return assign(sample, read_sample(in)); }));
      return {};
    });
    ASSERT_FALSE(read.has_value()) << malformed;
    EXPECT_NE(read.error().category(), ErrorCategory::Data) << malformed;
  }
  // Without the option a repeated key fails the record as ever.
  Reader strict(R"({"count":1,"count":2})");
  EXPECT_EQ(read_sample(strict).error().message(), "duplicate field `count`");
}

TEST(JsonRecord, VariantsByNameOrSingleKeyObject) {
  constexpr std::string_view kFormats[] = {"Png", "Jpeg", "Webp", "Gif"};
  constexpr std::string_view kTwo[] = {"on", "off"};
  constexpr std::string_view kOne[] = {"only"};
  // The answer is the index in the list of names, so `Gif` is 3. An object with the name as its
  // single key is accepted as well.
  EXPECT_EQ(Reader("\"Gif\"").read_variant(kFormats).value(), 3u);
  EXPECT_EQ(Reader("{\"Jpeg\":null}").read_variant(kFormats).value(), 1u);
  EXPECT_EQ(Reader("\"Bmp\"").read_variant(kFormats).error().to_string(),
            "unknown variant `Bmp`, expected one of `Png`, `Jpeg`, `Webp`, `Gif` at line 1 column 5");
  // The wording depends on how many names there are: one stands alone, two are joined with `or`,
  // and the longer list above uses `one of`.
  EXPECT_EQ(Reader("\"x\"").read_variant(kTwo).error().message(),
            "unknown variant `x`, expected `on` or `off`");
  EXPECT_EQ(Reader("\"x\"").read_variant(kOne).error().message(),
            "unknown variant `x`, expected `only`");
  // A number can be neither form, so it is a syntax error and not an unknown variant.
  EXPECT_EQ(Reader("5").read_variant(kOne).error().to_string(), "expected value at line 1 column 1");
}

TEST(JsonRecord, ErrorTextHelpers) {
  EXPECT_EQ(invalid_length(2, "fewer elements in array").message(),
            "invalid length 2, expected fewer elements in array");
  // The noun is singular for a count of one.
  EXPECT_EQ(with_elements("struct Only", 1), "struct Only with 1 element");
  EXPECT_EQ(invalid_value(Unexpected::of_unsigned(9), "variant index 0 <= i < 7").message(),
            "invalid value: integer `9`, expected variant index 0 <= i < 7");
  EXPECT_EQ(invalid_type(Unexpected::of_float(1.0), "a string").message(),
            "invalid type: floating point `1.0`, expected a string");
  // Without a position, to_string gives the message alone, with no line or column.
  EXPECT_EQ(Error("bare").to_string(), "bare");
}

TEST(JsonBuffered, KeepsOrderRepeatedKeysAndNumberKinds) {
  Reader reader(R"({"b":1,"a":-2,"b":1.0,"s":"x","l":[true,null]})");
  auto v = read_buffered_value(reader);
  ASSERT_TRUE(v.has_value());
  const auto& m = v->members();
  // Five members, because both `b` entries are kept in the order they were read. The count is
  // asserted before the indexing below relies on it.
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].first, "b");
  EXPECT_EQ(m[0].second.kind(), BufferedValue::Kind::Unsigned);
  EXPECT_EQ(m[1].second.kind(), BufferedValue::Kind::Signed);
  EXPECT_EQ(m[2].first, "b");
  EXPECT_EQ(m[2].second.kind(), BufferedValue::Kind::Float);
  EXPECT_EQ(m[3].second.unexpected().to_string(), "string \"x\"");
  EXPECT_EQ(m[4].second.items()[1].kind(), BufferedValue::Kind::Null);
  // The brackets are never closed, but the limit is reached at the last one, before the end of
  // input can be reported.
  const std::string open(128, '[');
  Reader deep(open);
  EXPECT_EQ(read_buffered_value(deep).error().message(), "recursion limit exceeded");
}

}  // namespace
}  // namespace vorl::base::json
