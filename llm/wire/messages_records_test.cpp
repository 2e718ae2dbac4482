// Reading Messages stream events: records, untagged content blocks, errors.
#include "llm/wire/messages_records.hpp"

#include <string>

#include <gtest/gtest.h>

#include "testing/json_texts.hpp"

namespace vorl::llm {
namespace {

using Block = AnthropicContentBlock;

// The text after EXPECT_TRUE is put together only when the check fails, so error() is not asked of
// a parse that succeeded. After a failure the caller gets an empty event and its own comparisons
// still run.
AnthropicStreamResponse parse_event(const std::string& text) {
  auto event = parse_anthropic_event_json(text);
  EXPECT_TRUE(event.has_value()) << text << ": " << event.error().to_string();
  return event.value_or(AnthropicStreamResponse{});
}

// The single content block of a message_start event holding `block`.
Block block_of(const std::string& block) {
  // The block text is pasted in as it stands, so it must be one JSON value: two with a comma
  // between them would give two blocks and fail the size check.
  auto event = parse_event(R"({"message": {"role": "assistant", "content": [)" + block + "]}}");
  EXPECT_TRUE(event.message && event.message->content.size() == 1) << block;
  // A default Block holds an empty Text, the first alternative, so a failed parse never indexes
  // into an empty list.
  return event.message && !event.message->content.empty() ? event.message->content[0] : Block{};
}

using vorl::testing::nested_arrays;

TEST(MessagesRecordsTest, EventFieldsDefaultsAndSkippedKeys) {
  // No field of the event is required, so an empty object and an empty array both leave the
  // defaults. A message is stricter: there both forms are refused for want of a role.
  EXPECT_EQ(parse_event("{}"), AnthropicStreamResponse{});
  EXPECT_EQ(parse_event("[]"), AnthropicStreamResponse{});
  EXPECT_EQ(parse_event(R"(["message_stop"])").type, "message_stop");

  // The value under "extra" is nested, and reading must get past all of it to reach "id". A
  // stop_reason stands at both levels: the null one reads as absent and must not be filled from
  // the one inside delta.
  auto event = parse_event(R"({"type": "content_block_delta", "index": 3, "extra": [{"a": 1}],
      "id": "e1", "stop_reason": null,
      "delta": {"type": "text_delta", "text": "Hi", "stop_reason": "end_turn"}})");
  EXPECT_EQ(event.type, "content_block_delta");
  EXPECT_EQ(event.id, "e1");
  EXPECT_EQ(event.stop_reason, std::nullopt);
  AnthropicDelta delta;
  delta.type = "text_delta";
  delta.text = "Hi";
  delta.stop_reason = "end_turn";
  // Comparing the whole record also shows that the fields not given stayed absent.
  EXPECT_EQ(event.delta, delta);
  EXPECT_EQ(parse_event(R"({"delta": {"type": "signature_delta", "signature": "c2ln"}})").delta->signature,
            "c2ln");
  // Of the stop_details object only the explanation is kept, lifted into a field of the delta
  // itself; its type and category are dropped. A null object and a null explanation both read as
  // absent.
  EXPECT_EQ(parse_event(R"({"delta": {"stop_reason": "refusal", "stop_details": {"type": "refusal",
      "category": null, "explanation": "Not allowed."}}})").delta->stop_explanation,
            "Not allowed.");
  EXPECT_EQ(parse_event(R"({"delta": {"stop_details": null}})").delta->stop_explanation, std::nullopt);
  EXPECT_EQ(parse_event(R"({"delta": {"stop_details": {"explanation": null}}})").delta->stop_explanation,
            std::nullopt);

  auto top = parse_event(R"({"stop_reason": "max_tokens", "usage": {"output_tokens": 9}})");
  EXPECT_EQ(top.stop_reason, "max_tokens");
  // The counts stand in declared order, so the 9 output tokens come second and the missing counts
  // are 0.
  EXPECT_EQ(top.usage, (AnthropicUsage{0, 9, 0, 0}));
  // An empty usage object gives a present record of zeros, which differs from no usage at all.
  EXPECT_EQ(parse_event(R"({"usage": {}})").usage, AnthropicUsage{});
  EXPECT_EQ(parse_event(R"({"usage": [1, 2, 3, 4]})").usage, (AnthropicUsage{1, 2, 3, 4}));

  // A null input here reads as absent, while an empty object is kept as a value. A caller can thus
  // tell a block that brings no input from one that brings an empty input.
  auto info = parse_event(R"({"content_block": {"type": "tool_use", "id": "t1", "name": "read",
      "input": null, "text": "skipped"}})");
  EXPECT_EQ(info.content_block,
            (AnthropicContentBlockInfo{"read", "t1", "tool_use", std::nullopt}));
  EXPECT_EQ(parse_event(R"({"content_block": {"input": {}}})").content_block->input,
            JsonValue::object());
}

TEST(MessagesRecordsTest, MessageReadsContentAndItsOwnUsage) {
  // The "\n" is joined to the raw string, so the payload ends in a newline: whitespace after the
  // event is accepted, where a second value is refused as trailing characters.
  auto event = parse_event(R"({"type": "message_start", "message": {"id": "m", "role": "assistant",
      "usage": {"input_tokens": 5, "cache_read_input_tokens": 2}, "content": [], "model": "x"}})" "\n");
  // Counts inside the message stay there and are not copied to the top of the event.
  EXPECT_EQ(event.usage, std::nullopt);
  EXPECT_EQ(event.message,
            (AnthropicMessage{"assistant", {}, std::nullopt, AnthropicUsage{5, 0, 0, 2}}));
  EXPECT_EQ(parse_event(R"({"message": {"role": "r", "content": [], "usage": null}})").message->usage,
            std::nullopt);

  // One list mixes both forms of a call, object and array. Unlike in content_block, a null input
  // is kept as a JSON null, because the input of a tool call is required.
  auto calls = parse_event(R"({"message": {"role": "assistant", "content": [], "tool_calls": [
      {"id": "c", "name": "n", "input": null}, ["d", "m", {"k": [1]}]]}})");
  const std::vector<AnthropicToolCall> want = {{"c", "n", nullptr},
                                               {"d", "m", JsonValue::parse(R"({"k":[1]})")}};
  EXPECT_EQ(calls.message->tool_calls, want);
  // An empty list is present and a null one is absent; the two must not be folded together.
  EXPECT_EQ(parse_event(R"({"message": {"role": "r", "content": [], "tool_calls": []}})")
                .message->tool_calls,
            std::vector<AnthropicToolCall>{});
  EXPECT_EQ(parse_event(R"({"message": {"role": "r", "content": [], "tool_calls": null}})")
                .message->tool_calls,
            std::nullopt);
  // Two elements are enough, because tool_calls and usage may be absent. With one element the
  // required content is missing and the length is refused.
  EXPECT_EQ(parse_event(R"({"message": ["r", []]})").message, (AnthropicMessage{"r", {}, std::nullopt, std::nullopt}));
}

TEST(MessagesRecordsTest, ContentBlockFormFollowsKeys) {
  // All keys of a ToolUse are here and the type says so too, yet Text wins: it is tried first,
  // needs only type and text, and never looks at what the type says.
  EXPECT_EQ(block_of(R"({"type": "tool_use", "text": "t", "id": "i", "name": "n", "input": {}})"),
            (Block{Block::Text{"tool_use", "t"}}));
  EXPECT_EQ(block_of(R"({"type": "image", "source": {"type": "base64", "media_type": "image/png",
      "data": "AA", "extra": 1}})"),
            (Block{Block::Image{"image", {"base64", "image/png", "AA"}}}));
  EXPECT_EQ(block_of(R"({"type": "image", "source": ["base64", "image/png", "AA"]})"),
            (Block{Block::Image{"image", {"base64", "image/png", "AA"}}}));
  // A null input still counts as given. Without the key the block fits no form, as a case in
  // RefusedPayloads shows.
  EXPECT_EQ(block_of(R"({"type": "tool_use", "id": "i", "name": "n", "input": null})"),
            (Block{Block::ToolUse{"tool_use", "i", "n", nullptr}}));
  // The repeated "text" makes the Text try fail, and Image lacks its source, so the block falls
  // through to ToolUse, where "text" is just an unknown key. Inside input a repeated key is no
  // error: the last value, 2, stays.
  EXPECT_EQ(block_of(R"({"type": "x", "id": "i", "name": "n", "input": {"a": 1, "a": 2},
      "text": "t", "text": "u"})"),
            (Block{Block::ToolUse{"x", "i", "n", JsonValue{{"a", 2}}}}));
  EXPECT_EQ(block_of(R"({"type": "tool_result", "tool_use_id": "i", "content": "done"})"),
            (Block{Block::ToolResult{"tool_result", "i", "done"}}));
}

TEST(MessagesRecordsTest, RefusedPayloads) {
  // Whatever the reason each form gave for failing, the caller sees this one message.
  const std::string kNoVariant = "data did not match any variant of untagged enum AnthropicContentBlock";
  struct Case {
    std::string payload;
    std::string message;  // "" when only the failure matters
  };
  // A null first value still counts as seen, so a second stop_reason is a duplicate. Counts must
  // be written as plain integers: 1e3 and 5.0 are refused though their values are whole, and
  // 4294967296 is 2^32, one more than a u32 holds. A message array that is too short is told it
  // needs 4 elements, though 2 are enough. A block given as an array fits no form, while an image
  // source may be one.
  const std::vector<Case> cases = {
      {R"({"type": null})", "invalid type: null, expected a string"},
      {R"({"id": null})", "invalid type: null, expected a string"},
      {R"({"stop_reason": null, "stop_reason": "end_turn"})", "duplicate field `stop_reason`"},
      {R"({"delta": {"text": "a", "text": "b"}})", "duplicate field `text`"},
      {R"(5)", "invalid type: integer `5`, expected struct AnthropicStreamResponse"},
      {R"({"delta": "x"})", R"(invalid type: string "x", expected struct AnthropicDelta)"},
      {R"({"usage": true})", "invalid type: boolean `true`, expected struct AnthropicUsage"},
      {R"({"content_block": 1})",
       "invalid type: integer `1`, expected struct AnthropicContentBlockInfo"},
      {R"({"usage": {"input_tokens": null}})", "invalid type: null, expected u32"},
      {R"({"usage": {"input_tokens": -1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"usage": {"input_tokens": 1.5}})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"usage": {"input_tokens": 1e3}})", ""},
      {R"({"usage": {"input_tokens": 5.0}})", ""},
      {R"({"usage": {"input_tokens": 4294967296}})", ""},
      {R"({"message": {"content": []}})", "missing field `role`"},
      {R"({"message": {}})", "missing field `role`"},
      {R"({"message": {"role": "r"}})", "missing field `content`"},
      {R"({"message": {"role": "r", "content": "text"}})",
       R"(invalid type: string "text", expected a sequence)"},
      {R"({"message": {"role": "r", "content": null}})", "invalid type: null, expected a sequence"},
      {R"({"message": ["r"]})", "invalid length 1, expected struct AnthropicMessage with 4 elements"},
      {R"({"message": []})", "invalid length 0, expected struct AnthropicMessage with 4 elements"},
      {R"({"message": ["r", [], null, null, 1]})", "trailing characters"},
      {R"({"message": {"role": "r", "content": [], "usage": {"output_tokens": -1}}})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"delta": {"stop_reason": 1}})", "invalid type: integer `1`, expected a string"},
      {R"({"delta": {"signature": ["s"]}})", ""},
      {R"({"message": {"role": "r", "content": [], "tool_calls": [{"id": "c", "name": "n"}]}})",
       "missing field `input`"},
      {R"({"message": {"role": "r", "content": [], "tool_calls": [["c", "n"]]}})",
       "invalid length 2, expected struct AnthropicToolCall with 3 elements"},
      {R"({"message": {"role": "r", "content": [{"type": "tool_use", "id": "i", "name": "n"}]}})",
       kNoVariant},
      {R"({"message": {"role": "r", "content": [{"type": "thinking", "thinking": "t", "signature": "s"}]}})",
       kNoVariant},
      {R"({"message": {"role": "r", "content": [{"type": "tool_result", "tool_use_id": "i", "content": []}]}})",
       kNoVariant},
      {R"({"message": {"role": "r", "content": [{"type": "tool_result", "tool_use_id": "i", "content": 1}]}})",
       kNoVariant},
      {R"({"message": {"role": "r", "content": [{"type": "image", "source": ["b", "image/png"]}]}})",
       kNoVariant},
      {R"({"message": {"role": "r", "content": [{"type": "image", "source": {"type": "b", "data": "A"}}]}})",
       kNoVariant},
      {R"({"message": {"role": "r", "content": [{"type": "text", "text": "a"}, ["text", "b"]]}})",
       kNoVariant},
      {R"({"message": {"role": "r", "content": [null]}})", kNoVariant},
      {R"({"type": "a"} {"type": "b"})", "trailing characters"},
      {R"({"type": "a")", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    auto event = parse_anthropic_event_json(c.payload);
    // ASSERT leaves the whole test at the first payload wrongly accepted, because the lines below
    // ask for an error that would not exist.
    ASSERT_FALSE(event.has_value());
    if (!c.message.empty()) {
      EXPECT_EQ(event.error().message(), c.message);
    }
    // Errors from the untagged tries must carry a position too, like those met directly in the
    // text.
    EXPECT_TRUE(event.error().position().has_value());
  }
}

TEST(MessagesRecordsTest, NestingBudget) {
  // Event object (1), message (2), content list (3), block (4), input value.
  const auto with_input = [](int depth) {
    return R"({"message": {"role": "r", "content": [{"type": "t", "id": "i", "name": "n", "input": )" +
           nested_arrays(depth) + "}]}}";
  };
  // Four levels surround the input, so 123 more make 127 and pass, while 124 make 128 and fail:
  // the budget is spent on reaching 128, not on passing it.
  EXPECT_TRUE(parse_anthropic_event_json(with_input(123)).has_value());
  auto deep = parse_anthropic_event_json(with_input(124));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message(), "recursion limit exceeded");
  // A value under an unknown key is skipped without using the budget, so 400 levels do no harm
  // there.
  EXPECT_TRUE(parse_anthropic_event_json(R"({"skipped": )" + nested_arrays(400) + "}").has_value());
}

// Unknown keys get the field count: 7 for the event, 9 for the delta, 4 for the usage. Adding a
// field therefore moves these numbers. Keys are matched by case, so INPUT_TOKENS is unknown.
TEST(MessagesRecordsTest, FieldIds) {
  EXPECT_EQ(anthropic_event_field_id("type"), 0U);
  EXPECT_EQ(anthropic_event_field_id("content_block"), 6U);
  EXPECT_EQ(anthropic_event_field_id("index"), 7U);
  EXPECT_EQ(anthropic_delta_field_id("name"), 5U);
  EXPECT_EQ(anthropic_delta_field_id("stop_reason"), 6U);
  EXPECT_EQ(anthropic_delta_field_id("signature"), 7U);
  EXPECT_EQ(anthropic_delta_field_id("stop_details"), 8U);
  EXPECT_EQ(anthropic_delta_field_id("stop_sequence"), 9U);
  EXPECT_EQ(anthropic_usage_field_id("cache_read_input_tokens"), 3U);
  EXPECT_EQ(anthropic_usage_field_id("INPUT_TOKENS"), 4U);
}

}  // namespace
}  // namespace vorl::llm
