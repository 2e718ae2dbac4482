// The typed parse and the rebuild of chat-completions chunks.
#include "llm/wire/chat_completions_records.hpp"

#include <string>

#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "testing/json_texts.hpp"

namespace vorl::llm {
namespace {

OpenAiStreamResponse parse_chunk(std::string_view text) {
  auto chunk = parse_openai_chunk_json(text);
  EXPECT_TRUE(chunk.has_value()) << text << ": " << chunk.error().to_string();
  return chunk.value_or(OpenAiStreamResponse{});
}

OpenAiStreamResponse rebuild(std::string_view text) {
  auto value = base::json::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << text;
  return openai_chunk_from_value(value.value_or(JsonValue()));
}

using vorl::testing::nested_arrays;

TEST(ChatCompletionsRecordsTest, ReadsFullChunk) {
  const auto chunk = parse_chunk(R"({
    "id": "c-1", "object": "chat.completion.chunk", "created": 18446744073709551615,
    "model": "m", "system_fingerprint": "fp", "extra": {"deep": [1, {"x": null}]},
    "choices": [{"index": 2, "delta": {"role": "assistant", "content": "Hi",
                 "reasoning_content": "hm", "tool_calls": [
                   {"index": 1, "id": "call_1", "type": "function",
                    "function": {"name": "read", "arguments": "{\"pa"}}]},
                 "logprobs": {"content": []}, "finish_reason": "tool_calls"}],
    "usage": {"prompt_tokens": 4294967295, "completion_tokens": 2,
              "prompt_cache_hit_tokens": 3, "prompt_cache_miss_tokens": 4}})");
  EXPECT_EQ(chunk.id, "c-1");
  EXPECT_EQ(chunk.object, "chat.completion.chunk");
  EXPECT_EQ(chunk.created, 18446744073709551615ULL);
  EXPECT_EQ(chunk.system_fingerprint, "fp");
  ASSERT_EQ(chunk.choices.size(), 1U);
  const OpenAiChoice& choice = chunk.choices[0];
  EXPECT_EQ(choice.index, 2U);
  EXPECT_EQ(choice.delta.content, "Hi");
  EXPECT_EQ(choice.delta.reasoning_content, "hm");
  EXPECT_EQ(choice.logprobs, JsonValue({{"content", JsonValue::array()}}));
  EXPECT_EQ(choice.finish_reason, "tool_calls");
  const OpenAiToolCall call{1, "call_1", "function", {"read", "{\"pa"}};
  EXPECT_EQ(choice.delta.tool_calls, std::vector<OpenAiToolCall>{call});
  EXPECT_EQ(chunk.usage, (OpenAiUsage{4294967295U, 2, 3, 4}));
}

TEST(ChatCompletionsRecordsTest, DefaultsNullsAndArrayForms) {
  const OpenAiStreamResponse empty;
  EXPECT_EQ(parse_chunk("{}"), empty);
  EXPECT_EQ(parse_chunk(" [] \n"), empty);
  EXPECT_EQ(parse_chunk(R"({"usage": null, "system_fingerprint": null})"), empty);

  auto one = parse_chunk(R"({"choices": [{}]})");
  ASSERT_EQ(one.choices.size(), 1U);
  EXPECT_EQ(one.choices[0], OpenAiChoice{});

  auto nulls = parse_chunk(R"({"choices": [{"delta": {"content": null, "role": null,
      "tool_calls": []}, "logprobs": null, "finish_reason": null}]})");
  EXPECT_EQ(nulls.choices[0].delta.content, std::nullopt);
  EXPECT_EQ(nulls.choices[0].delta.role, std::nullopt);
  EXPECT_EQ(nulls.choices[0].delta.tool_calls, std::vector<OpenAiToolCall>{});
  EXPECT_EQ(nulls.choices[0].logprobs, std::nullopt);

  EXPECT_EQ(parse_chunk(R"({"usage": {}})").usage, OpenAiUsage{});
  EXPECT_EQ(parse_chunk(R"({"usage": {"completion_tokens": 7}})").usage, (OpenAiUsage{0, 7, 0, 0}));

  auto calls = parse_chunk(R"({"choices": [{"delta": {"tool_calls": [
      {"function": {"name": "x"}}, {"id": "a"}]}}]})");
  const auto& list = *calls.choices[0].delta.tool_calls;
  EXPECT_EQ(list[0], (OpenAiToolCall{0, std::nullopt, std::nullopt, {"x", ""}}));
  EXPECT_EQ(list[1], (OpenAiToolCall{0, "a", std::nullopt, {std::nullopt, ""}}));

  auto positional = parse_chunk(R"(["i", "o", 5, "m", null, [[0, {}, null, "stop"]], [1, 2]])");
  EXPECT_EQ(positional.id, "i");
  EXPECT_EQ(positional.created, 5U);
  EXPECT_EQ(positional.choices[0].finish_reason, "stop");
  EXPECT_EQ(positional.usage, (OpenAiUsage{1, 2, 0, 0}));
}

// Forms some services send: content as typed parts (a thinking part's
// thinking a text or a list of text parts), thinking as "reasoning", the
// cache count under prompt_tokens_details. The typed parse and the rebuild
// read them alike.
TEST(ChatCompletionsRecordsTest, ReadsContentPartsReasoningAndTheCommonCacheCount) {
  const std::string payload = R"({"choices": [{"delta": {"reasoning": "r", "content": [
      {"type": "thinking", "thinking": [{"type": "text", "text": "The user"}, {"type": "text", "text": " asks"}]},
      {"type": "thinking", "thinking": "hm", "signature": "s"}, {"type": "thinking", "thinking": null},
      {"type": "text", "text": "2 + 2 = 4"}, {"type": "image_url", "image_url": {"url": "u"}}]}}],
    "usage": {"prompt_tokens": 9, "prompt_tokens_details": {"audio_tokens": 0, "cached_tokens": 7}}})";
  const std::vector<OpenAiDeltaPart> parts = {
      {"thinking", "The user asks"}, {"thinking", "hm"}, {"thinking", ""}, {"text", "2 + 2 = 4"}, {"image_url", ""}};
  for (const OpenAiStreamResponse& chunk : {parse_chunk(payload), rebuild(payload)}) {
    ASSERT_EQ(chunk.choices.size(), 1U);
    EXPECT_EQ(chunk.choices[0].delta.reasoning, "r");
    EXPECT_EQ(chunk.choices[0].delta.content, std::nullopt);
    EXPECT_EQ(chunk.choices[0].delta.content_parts, parts);
    EXPECT_EQ(chunk.usage->cached_tokens, 7U);
    EXPECT_EQ(chunk.usage->prompt_tokens, 9U);
  }
  for (const char* usage : {R"({"prompt_tokens_details": null})", R"({"prompt_tokens_details": {}})",
                            R"({"prompt_tokens_details": {"cached_tokens": null}})"}) {
    const std::string text = std::string(R"({"usage": )") + usage + "}";
    EXPECT_EQ(parse_chunk(text).usage, OpenAiUsage{}) << usage;
    EXPECT_EQ(rebuild(text).usage, OpenAiUsage{}) << usage;
  }
}

// Payloads the typed parse refuses, with the message and, where the rebuild
// applies, what it keeps.
TEST(ChatCompletionsRecordsTest, RefusedPayloads) {
  struct Case {
    std::string payload;
    std::string message;  // the error without its position; "" when only failure matters
  };
  const std::vector<Case> cases = {
      {R"({"id": "a", "id": "b"})", "duplicate field `id`"},
      {R"({"usage": null, "usage": {}})", "duplicate field `usage`"},
      {R"({"choices": [{"delta": {"content": "a", "content": "b"}}]})",
       "duplicate field `content`"},
      {R"({"id": null})", "invalid type: null, expected a string"},
      {R"({"id": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"created": 1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"created": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"choices": null})", "invalid type: null, expected a sequence"},
      {R"({"choices": {}})", "invalid type: map, expected a sequence"},
      {R"({"choices": [null]})", "invalid type: null, expected struct OpenAiChoice"},
      {R"({"choices": [{"delta": null}]})", "invalid type: null, expected struct OpenAiDelta"},
      {R"({"choices": [{"delta": {"content": {}}}]})", "invalid type: map, expected a string"},
      {R"({"choices": [{"delta": {"content": [{"type": 5}]}}]})",
       "invalid type: integer `5`, expected a string"},
      {R"({"choices": [{"delta": {"content": [{"type": "thinking", "thinking": {}}]}}]})",
       "invalid type: map, expected a string"},
      {R"({"usage": {"prompt_tokens_details": {"cached_tokens": -1}}})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"choices": [{"delta": {"tool_calls": [{"function": null}]}}]})",
       "invalid type: null, expected struct OpenAiFunctionCall"},
      {R"({"choices": [{"delta": {"tool_calls": {}}}]})", "invalid type: map, expected a sequence"},
      {R"({"choices": [{"index": 4294967296}]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"choices": [{"index": 1e3}]})", ""},
      {R"({"choices": [{"index": 1.0}]})", ""},
      {R"({"usage": {"prompt_tokens": null}})", "invalid type: null, expected u32"},
      {R"({"usage": {"prompt_tokens": -1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"usage": 3})", "invalid type: integer `3`, expected struct OpenAiUsage"},
      {R"("text")", R"(invalid type: string "text", expected struct OpenAiStreamResponse)"},
      {R"(["i", "o", 5, "m", null, [], null, 8])", "trailing characters"},
      {R"({"choices": [[0, {}, null, "stop", 5]]})", "trailing characters"},
      {R"({} {})", "trailing characters"},
      {R"({"x": [1, 2,]})", ""},
      {R"({"id": "a")", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    auto chunk = parse_openai_chunk_json(c.payload);
    ASSERT_FALSE(chunk.has_value());
    if (!c.message.empty()) {
      EXPECT_EQ(chunk.error().message(), c.message);
    }
    EXPECT_TRUE(chunk.error().position().has_value());
  }
}

TEST(ChatCompletionsRecordsTest, NestingBudget) {
  EXPECT_TRUE(parse_openai_chunk_json(R"({"choices":[{"logprobs":)" + nested_arrays(124) + "}]}"));
  auto deep = parse_openai_chunk_json(R"({"choices":[{"logprobs":)" + nested_arrays(125) + "}]}");
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message(), "recursion limit exceeded");
  // A skipped value spends nothing.
  EXPECT_TRUE(parse_openai_chunk_json(R"({"other":)" + nested_arrays(500) + "}"));
}

TEST(ChatCompletionsRecordsTest, RebuildKeepsWhatItCanRead) {
  auto chunk = rebuild(R"({"id": 7, "object": null, "model": "m", "model": "n",
      "created": 1.5, "system_fingerprint": 3, "usage": {"prompt_tokens": -1},
      "choices": [{"index": 1}, null, {"delta": null}, {"index": 4294967296},
                  {"delta": {"tool_calls": [{"index": 0}, {"function": null}]}},
                  [0, {}, null, "stop", 5], [3, {"content": "x"}, null, "stop"]]})");
  EXPECT_EQ(chunk.id, "");
  EXPECT_EQ(chunk.object, "");
  EXPECT_EQ(chunk.model, "n");
  EXPECT_EQ(chunk.created, 0U);
  EXPECT_EQ(chunk.system_fingerprint, std::nullopt);
  EXPECT_EQ(chunk.usage, std::nullopt);
  ASSERT_EQ(chunk.choices.size(), 2U);
  EXPECT_EQ(chunk.choices[0].index, 1U);
  EXPECT_EQ(chunk.choices[1].index, 3U);
  EXPECT_EQ(chunk.choices[1].delta.content, "x");
  EXPECT_EQ(chunk.choices[1].finish_reason, "stop");

  EXPECT_EQ(rebuild(R"({"choices": null, "usage": null, "created": 9})").created, 9U);
  EXPECT_EQ(rebuild(R"({"usage": {"completion_tokens": 2}})").usage, (OpenAiUsage{0, 2, 0, 0}));
  EXPECT_EQ(rebuild(R"(["i", "o", 5, "m", null, [], null, 8])"), OpenAiStreamResponse{});
  auto logprobs = rebuild(R"({"choices": [{"logprobs": {"content": []}}]})");
  EXPECT_EQ(logprobs.choices[0].logprobs, JsonValue({{"content", JsonValue::array()}}));
}

TEST(ChatCompletionsRecordsTest, ValueReaders) {
  EXPECT_FALSE(openai_choice_from_value(JsonValue()).has_value());
  auto too_long = openai_usage_from_value(JsonValue::array({1, 2, 3, 4, nullptr, 6}));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().message(), "invalid length 6, expected fewer elements in array");
  EXPECT_EQ(openai_usage_from_value(JsonValue::array({1, 2})).value(), (OpenAiUsage{1, 2, 0, 0}));
  EXPECT_FALSE(openai_usage_from_value(JsonValue::parse(R"({"prompt_tokens": 1.0})")));
  EXPECT_FALSE(openai_tool_calls_from_value(JsonValue::object()).has_value());
  EXPECT_EQ(collect_choices_from_values({}), std::vector<OpenAiChoice>{});
}

TEST(ChatCompletionsRecordsTest, FieldIds) {
  EXPECT_EQ(openai_chunk_field_id("id"), 0U);
  EXPECT_EQ(openai_chunk_field_id("usage"), 6U);
  EXPECT_EQ(openai_chunk_field_id("Usage"), 7U);
  EXPECT_EQ(openai_delta_field_id("tool_calls"), 3U);
  EXPECT_EQ(openai_delta_field_id("reasoning"), 4U);
  EXPECT_EQ(openai_delta_field_id("x"), 5U);
  EXPECT_EQ(openai_usage_field_id("prompt_cache_miss_tokens"), 3U);
  EXPECT_EQ(openai_usage_field_id("prompt_tokens_details"), 4U);
  EXPECT_EQ(openai_usage_field_id(""), 5U);
}

}  // namespace
}  // namespace vorl::llm
