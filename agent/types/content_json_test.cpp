// Content blocks, image formats and thinking levels read from JSON.
#include "agent/types/content_json.hpp"

#include <gtest/gtest.h>

#include "agent/types/thinking_level_json.hpp"
#include "base/json/buffered.hpp"
#include "llm/records_json.hpp"

namespace vorl::agent {
namespace {

using base::json::BufferedValue;
using llm::ContentBlock;

// Parses test input into the buffered form the readers take. A parse failure is recorded with
// EXPECT because ASSERT can't be used in a function that returns a value; the test then goes on
// with a default value.
BufferedValue buffered(std::string_view text) {
  base::json::Reader reader(text);
  auto value = base::json::read_buffered_value(reader);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(BufferedValue());
}

// An empty `error` means the text must read; `written` is then the compact
// form the read block is written back as.
struct BlockCase {
  std::string_view json;
  std::string_view written;
  std::string_view error;
};

// Each BlockCase of the suite below runs as a separate test, so one failing case doesn't hide the
// others.
class BlockTest : public ::testing::TestWithParam<BlockCase> {};

// Checks a case in both directions: the text is read into a block, and the block is written again
// through the llm writer. The result is compared with `written`, not with the input, because
// reading drops unknown members and null optional ones and writing restores the table order.
TEST_P(BlockTest, ReadsAndWritesBack) {
  const BlockCase& c = GetParam();
  auto block = read_content_block(buffered(c.json));
  if (!c.error.empty()) {
    // ASSERT stops here when the read unexpectedly succeeds, since there would be no error to ask
    // for a message.
    ASSERT_FALSE(block.has_value()) << c.json;
    EXPECT_EQ(block.error().message(), c.error);
    // The value was buffered before the block reader saw it, so no text position is left to
    // report.
    EXPECT_FALSE(block.error().position().has_value());
    return;
  }
  ASSERT_TRUE(block.has_value()) << block.error().message();
  EXPECT_EQ(llm::content_block_to_json(*block), c.written);
}

// The length cases count values after the tag: ["text","a"] gives 1 where Text has 2 fields, and
// the image array gives 4 where Image has 3, each with its own wording. A toolCall with only a
// name reports `id`, not `arguments`, because missing fields are checked in table order. The
// nested arguments come back with their keys sorted at both levels. An empty signature is kept,
// whereas a null one disappears.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockTest,
    ::testing::Values(
        BlockCase{R"({"type":"text","text":"a"})", R"({"type":"text","text":"a"})", ""},
        BlockCase{R"({"text":"a","signature":null,"type":"text"})", R"({"type":"text","text":"a"})", ""},
        BlockCase{R"({"type":"text","text":"a","signature":""})",
                  R"({"type":"text","text":"a","signature":""})", ""},
        BlockCase{R"({"type":"text","text":"a","cache_control":{"type":"ephemeral"}})",
                  R"({"type":"text","text":"a"})", ""},
        BlockCase{R"({"type":"thinking","thinking":"p","signature":"s"})",
                  R"({"type":"thinking","thinking":"p","signature":"s"})", ""},
        BlockCase{R"({"type":"image","mime_type":"image/webp","data":"AA","format":"Webp"})",
                  R"({"type":"image","data":"AA","mime_type":"image/webp","format":"Webp"})", ""},
        BlockCase{R"({"type":"image","data":"AA","mime_type":"m","format":null})",
                  R"({"type":"image","data":"AA","mime_type":"m"})", ""},
        BlockCase{R"({"type":"toolCall","id":"c","name":"n","arguments":{"b":{"d":1,"c":2},"a":0}})",
                  R"({"type":"toolCall","id":"c","name":"n","arguments":{"a":0,"b":{"c":2,"d":1}}})", ""},
        BlockCase{R"({"type":"toolCall","id":"c","name":"n","arguments":null,"thought_signature":"t"})",
                  R"({"type":"toolCall","id":"c","name":"n","arguments":null,"thought_signature":"t"})", ""},
        BlockCase{R"({"type":"toolCall","id":"c","name":"n","arguments":"{\"x\":1}"})",
                  R"({"type":"toolCall","id":"c","name":"n","arguments":"{\"x\":1}"})", ""},
        // Forms no writer produces: positional and indexed tags.
        BlockCase{R"(["text","a",null])", R"({"type":"text","text":"a"})", ""},
        BlockCase{R"({"type":3,"id":"c","name":"n","arguments":[]})",
                  R"({"type":"toolCall","id":"c","name":"n","arguments":[]})", ""},
        BlockCase{R"(["text","a"])", "", "invalid length 1, expected struct variant ContentBlock::Text with 2 elements"},
        BlockCase{R"(["image","a","b",null,1])", "", "invalid length 4, expected 3 elements in sequence"},
        BlockCase{R"([])", "", "missing field `type`"},
        BlockCase{R"({"type":4})", "", "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        BlockCase{R"({"type":"image","data":"AA","mime_type":"m","format":"webp"})", "",
                  "unknown variant `webp`, expected one of `Png`, `Jpeg`, `Webp`, `Gif`"},
        BlockCase{R"({"type":"toolCall","id":"c","name":"n"})", "", "missing field `arguments`"},
        BlockCase{R"({"type":"toolCall","name":"n"})", "", "missing field `id`"},
        BlockCase{R"({"type":"tool_call","id":"c"})", "",
                  "unknown variant `tool_call`, expected one of `text`, `thinking`, `image`, `toolCall`"},
        BlockCase{R"({"type":"ToolCall"})", "",
                  "unknown variant `ToolCall`, expected one of `text`, `thinking`, `image`, `toolCall`"},
        BlockCase{R"({"type":"text","text":"a","text":"a"})", "", "duplicate field `text`"},
        BlockCase{R"({"type":"text","type":"text","text":"a"})", "", "duplicate field `type`"},
        BlockCase{R"({"text":"a"})", "", "missing field `type`"},
        BlockCase{R"({"type":"text","text":5})", "", "invalid type: integer `5`, expected a string"},
        BlockCase{R"({"type":null})", "", "invalid type: null, expected variant identifier"},
        BlockCase{R"(1)", "", "invalid type: integer `1`, expected internally tagged enum ContentBlock"}));

// Covers the list reader's own rules: an empty array is a valid empty list, one bad item fails
// everything, and only an array is accepted.
TEST(ContentBlockList, FailsWholeOnOneBadBlockAndWantsAnArray) {
  auto empty = read_content_block_list(buffered("[]"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  // The first block is valid and the second lacks its text. The result must be the second block's
  // error, with no partial list.
  auto bad = read_content_block_list(buffered(R"([{"type":"text","text":"a"},{"type":"text"}])"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "missing field `text`");

  // A lone block isn't treated as a list of one. Error texts call a JSON object a "map".
  auto object = read_content_block_list(buffered(R"({"type":"text","text":"a"})"));
  ASSERT_FALSE(object.has_value());
  EXPECT_EQ(object.error().message(), "invalid type: map, expected a sequence");
}

// Row type shared by the image format and thinking level tests. The index is the numeric value of
// the expected enum member, so the rows also pin the order of the name tables.
struct NameCase {
  std::string_view json;
  int index;  // -1: fails with `error`
  std::string_view error;
};

// Names are case-sensitive, so "gif" and "GIF" both fail. The object form needs exactly one
// member, holding null or {}, and a bare 3 is refused although it is the numeric value of Gif.
TEST(ImageFormatFromContent, AcceptsNamesAndSingleKeyObjects) {
  const NameCase cases[] = {
      {R"("Gif")", 3, ""},
      {R"({"Gif":null})", 3, ""},
      {R"({"Gif":{}})", 3, ""},
      {R"("Png")", 0, ""},
      {R"("gif")", -1, "unknown variant `gif`, expected one of `Png`, `Jpeg`, `Webp`, `Gif`"},
      {R"("GIF")", -1, "unknown variant `GIF`, expected one of `Png`, `Jpeg`, `Webp`, `Gif`"},
      {R"({"Gif":1})", -1, "invalid type: integer `1`, expected unit"},
      {R"({})", -1, "invalid value: map, expected map with a single key"},
      {R"({"Png":null,"Gif":null})", -1, "invalid value: map, expected map with a single key"},
      {R"(3)", -1, "invalid type: integer `3`, expected string or map"},
      {R"([])", -1, "invalid type: sequence, expected string or map"},
  };
  // All rows run in one test, so the JSON text is added to the checks to show which row failed.
  for (const NameCase& c : cases) {
    auto format = read_image_format_from_content(buffered(c.json));
    if (c.index >= 0) {
      ASSERT_TRUE(format.has_value()) << c.json;
      EXPECT_EQ(static_cast<int>(*format), c.index) << c.json;
    } else {
      ASSERT_FALSE(format.has_value()) << c.json;
      EXPECT_EQ(format.error().message(), c.error) << c.json;
    }
  }
}

// The same call must suit both layouts, which shows that spacing and line breaks come from the
// writer and not from the helper.
TEST(ImageFormatField, WrittenInEitherStyle) {
  for (auto style : {base::json::Style::Compact, base::json::Style::Pretty}) {
    base::json::Writer w(style);
    // The helper writes only a member, so the test supplies the enclosing object.
    w.begin_object();
    write_image_format_field(w, llm::ImageFormat::Webp);
    w.end_object();
    EXPECT_EQ(w.text(), style == base::json::Style::Compact ? R"({"format":"Webp"})"
                                                           : "{\n  \"format\": \"Webp\"\n}");
  }
}

// Thinking levels have two readers, one working directly on text and one on a buffered value. Each
// row goes through both, and they must agree on the result and on the error message.
TEST(ThinkingLevelJson, NamesExactlyInBothReaders) {
  // The row with a leading space checks that whitespace before the value is skipped. The others
  // cover the highest level, the object form, wrong case and a payload that isn't a unit.
  const NameCase cases[] = {
      {R"("Xhigh")", 4, ""},
      {R"({"High":null})", 3, ""},
      {R"( "Minimal")", 0, ""},
      {R"("xhigh")", -1, "unknown variant `xhigh`, expected one of `Minimal`, `Low`, `Medium`, `High`, `Xhigh`"},
      {R"({"High":1})", -1, "invalid type: integer `1`, expected unit"},
  };
  for (const NameCase& c : cases) {
    base::json::Reader reader(c.json);
    auto from_text = read_thinking_level(reader);
    // buffered() sets up its own reader over the same text, so this read starts from the beginning
    // whatever the first one consumed.
    auto from_value = thinking_level_from_content(buffered(c.json));
    if (c.index >= 0) {
      // Both results are asserted before either is dereferenced.
      ASSERT_TRUE(from_text.has_value()) << c.json;
      ASSERT_TRUE(from_value.has_value()) << c.json;
      EXPECT_EQ(static_cast<int>(*from_text), c.index);
      EXPECT_EQ(static_cast<int>(*from_value), c.index);
    } else {
      ASSERT_FALSE(from_text.has_value()) << c.json;
      ASSERT_FALSE(from_value.has_value()) << c.json;
      // Only the message is compared, so the text reader may carry a position without failing the
      // row.
      EXPECT_EQ(from_text.error().message(), c.error);
      EXPECT_EQ(from_value.error().message(), c.error);
    }
  }
  // A level is written as a bare string, so no object is opened around it.
  base::json::Writer w;
  write_thinking_level_json(w, llm::ThinkingLevel::Xhigh);
  EXPECT_EQ(w.text(), R"("Xhigh")");
  // The generic value form must use the same names as the writer, here "Low" as a JSON string.
  EXPECT_EQ(thinking_level_to_value(llm::ThinkingLevel::Low), llm::JsonValue("Low"));
}

}  // namespace
}  // namespace vorl::agent
