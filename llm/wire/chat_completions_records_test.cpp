// A stream's read of chat-completions chunks: what fits whole, and what is
// kept and passed over when something does not.
#include "llm/wire/chat_completions_records.hpp"

#include <string>

#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "testing/json_texts.hpp"

namespace vorl::llm {
namespace {

// A chunk that fits whole.
OpenAiStreamResponse parse_chunk(std::string_view text) {
  // The result has two layers: an error when the payload could not be read, otherwise a chunk with
  // an optional passed_over beside it. This helper demands success in both, so a test using it
  // also proves that nothing was refused on the way.
  auto read = read_openai_stream_chunk(text);
  // gtest evaluates the streamed operands only when the expectation fails, so read.error() is not
  // touched on a good read. The passed_over dereference in the second expectation relies on the
  // same thing.
  EXPECT_TRUE(read.has_value()) << text << ": " << read.error().to_string();
  // EXPECT_TRUE records a failure and carries on, so without this return the next line would
  // dereference a result that holds no chunk.
  if (!read) return {};
  EXPECT_EQ(read->passed_over, std::nullopt) << text << ": " << read->passed_over->to_string();
  return read->chunk;
}

// What is kept of a chunk, whether or not something was passed over.
OpenAiStreamResponse rebuild(std::string_view text) {
  // passed_over is left unchecked here, so a payload with refused members still gives its chunk. A
  // payload that cannot be read at all is a test failure, and a default chunk comes back.
  auto read = read_openai_stream_chunk(text);
  EXPECT_TRUE(read.has_value()) << text << ": " << read.error().to_string();
  return read ? read->chunk : OpenAiStreamResponse{};
}

// The error a strict read stops with: the first thing passed over, or why
// the payload could not be read at all.
std::optional<base::json::Error> first_fault(std::string_view text) {
  // Both ways to fail are folded into one value, so RefusedPayloads need not say which one a
  // payload takes. An empty result means the chunk fit whole.
  auto read = read_openai_stream_chunk(text);
  if (!read) return read.error();
  return read->passed_over;
}

using vorl::testing::nested_arrays;

// Counts sit at the top of their ranges, 2^64 - 1 for created and 2^32 - 1 for prompt_tokens, so a
// narrower field or a detour through a double would show. The unknown "extra" member must not
// count as passed over, since parse_chunk refuses that.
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
  // logprobs is held as a generic JSON value, so the empty list inside it has to survive as an
  // empty list.
  EXPECT_EQ(choice.logprobs, JsonValue({{"content", JsonValue::array()}}));
  EXPECT_EQ(choice.finish_reason, "tool_calls");
  // After unescaping, the arguments text is {"pa, which is a fragment and not valid JSON. It must
  // be kept as plain text, because a call's arguments can be spread over several chunks.
  const OpenAiToolCall call{1, "call_1", "function", {"read", "{\"pa"}};
  EXPECT_EQ(choice.delta.tool_calls, std::vector<OpenAiToolCall>{call});
  // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
  // inside the braces.
  EXPECT_EQ(chunk.usage, (OpenAiUsage{4294967295U, 2, 3, 4}));
}

// Sets apart three things that look alike: a member left out, a member given as null, and a member
// given but empty. It also covers records written as arrays, with members told apart by position.
TEST(ChatCompletionsRecordsTest, DefaultsNullsAndArrayForms) {
  const OpenAiStreamResponse empty;
  EXPECT_EQ(parse_chunk("{}"), empty);
  // An empty array is a record in positional form with no members given, so it equals {}. The
  // white space around it must not count as trailing characters.
  EXPECT_EQ(parse_chunk(" [] \n"), empty);
  EXPECT_EQ(parse_chunk(R"({"usage": null, "system_fingerprint": null})"), empty);

  auto one = parse_chunk(R"({"choices": [{}]})");
  ASSERT_EQ(one.choices.size(), 1U);
  EXPECT_EQ(one.choices[0], OpenAiChoice{});

  auto nulls = parse_chunk(R"({"choices": [{"delta": {"content": null, "role": null,
      "tool_calls": []}, "logprobs": null, "finish_reason": null}]})");
  EXPECT_EQ(nulls.choices[0].delta.content, std::nullopt);
  EXPECT_EQ(nulls.choices[0].delta.role, std::nullopt);
  // The comparison holds only if the optional has a value, so an empty tool_calls list stays
  // different from an absent or null one.
  EXPECT_EQ(nulls.choices[0].delta.tool_calls, std::vector<OpenAiToolCall>{});
  EXPECT_EQ(nulls.choices[0].logprobs, std::nullopt);

  // An empty usage object gives a usage of zeros, whereas the null above gives no usage at all.
  EXPECT_EQ(parse_chunk(R"({"usage": {}})").usage, OpenAiUsage{});
  EXPECT_EQ(parse_chunk(R"({"usage": {"completion_tokens": 7}})").usage, (OpenAiUsage{0, 7, 0, 0}));

  auto calls = parse_chunk(R"({"choices": [{"delta": {"tool_calls": [
      {"function": {"name": "x"}}, {"id": "a"}]}}]})");
  // tool_calls is optional, hence the dereference. The reference stays valid because calls is a
  // named variable that lives to the end of the test.
  const auto& list = *calls.choices[0].delta.tool_calls;
  EXPECT_EQ(list[0], (OpenAiToolCall{0, std::nullopt, std::nullopt, {"x", ""}}));
  // This is the second call in the list, yet its index is 0: a missing index takes the default and
  // is not worked out from the position.
  EXPECT_EQ(list[1], (OpenAiToolCall{0, "a", std::nullopt, {std::nullopt, ""}}));

  // Positions follow the field order: id, object, created, model, system_fingerprint, choices,
  // usage. The inner choice reads index, delta, logprobs, finish_reason the same way. The usage
  // [1, 2] stops early, and the counts it does not reach stay 0.
  auto positional = parse_chunk(R"(["i", "o", 5, "m", null, [[0, {}, null, "stop"]], [1, 2]])");
  EXPECT_EQ(positional.id, "i");
  EXPECT_EQ(positional.created, 5U);
  EXPECT_EQ(positional.choices[0].finish_reason, "stop");
  EXPECT_EQ(positional.usage, (OpenAiUsage{1, 2, 0, 0}));
}

// Forms some services send: content as typed parts (a thinking part's
// thinking a text or a list of text parts), thinking as "reasoning", the
// cache count under prompt_tokens_details. Read alike whether the chunk fits
// whole or not.
TEST(ChatCompletionsRecordsTest, ReadsContentPartsReasoningAndTheCommonCacheCount) {
  const std::string payload = R"({"choices": [{"delta": {"reasoning": "r", "content": [
      {"type": "thinking", "thinking": [{"type": "text", "text": "The user"}, {"type": "text", "text": " asks"}]},
      {"type": "thinking", "thinking": "hm", "signature": "s"}, {"type": "thinking", "thinking": null},
      {"type": "text", "text": "2 + 2 = 4"}, {"type": "image_url", "image_url": {"url": "u"}}]}}],
    "usage": {"prompt_tokens": 9, "prompt_tokens_details": {"audio_tokens": 0, "cached_tokens": 7}}})";
  // One entry per part, in the order sent. The two texts of the first thinking part are joined
  // into "The user asks", a null thinking gives an empty text, and a part of another type keeps
  // its type with no text.
  const std::vector<OpenAiDeltaPart> parts = {
      {"thinking", "The user asks"}, {"thinking", "hm"}, {"thinking", ""}, {"text", "2 + 2 = 4"}, {"image_url", ""}};
  // substr(1) drops the opening brace, so the second payload starts {"id": 5, "choices": ... and
  // has a member that is refused. Both chunks must then agree on the fields checked below.
  for (const OpenAiStreamResponse& chunk : {parse_chunk(payload), rebuild(R"({"id": 5, )" + payload.substr(1))}) {
    ASSERT_EQ(chunk.choices.size(), 1U);
    EXPECT_EQ(chunk.choices[0].delta.reasoning, "r");
    // Content sent as parts fills content_parts and leaves the plain text unset, so a reader of
    // the chunk must look at both.
    EXPECT_EQ(chunk.choices[0].delta.content, std::nullopt);
    EXPECT_EQ(chunk.choices[0].delta.content_parts, parts);
    EXPECT_EQ(chunk.usage->cached_tokens, 7U);
    EXPECT_EQ(chunk.usage->prompt_tokens, 9U);
  }
  // None of these gives a cache count, and none is a fault. The usage still counts as present,
  // equal to a default one.
  for (const char* usage : {R"({"prompt_tokens_details": null})", R"({"prompt_tokens_details": {}})",
                            R"({"prompt_tokens_details": {"cached_tokens": null}})"}) {
    const std::string text = std::string(R"({"usage": )") + usage + "}";
    EXPECT_EQ(parse_chunk(text).usage, OpenAiUsage{}) << usage;
  }
}

// Payloads that do not fit, with what a strict read stops at.
TEST(ChatCompletionsRecordsTest, RefusedPayloads) {
  struct Case {
    std::string payload;
    std::string message;  // the error without its position; "" when only failure matters
  };
  // The messages separate a wrong kind from a wrong range: 1.5 for created is an invalid type, -1
  // an invalid value. 4294967296 is 2^32, one more than a u32 holds. A key given twice is a fault
  // even when its first value was null, and an array with more entries than the record has fields
  // ends in "trailing characters".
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
    // Adds the payload to any failure below, since the cases share the same lines.
    SCOPED_TRACE(c.payload);
    auto fault = first_fault(c.payload);
    // Must be an ASSERT because the optional is dereferenced next. It leaves the whole test, so
    // later payloads are not tried after such a failure.
    ASSERT_TRUE(fault.has_value());
    if (!c.message.empty()) {
      EXPECT_EQ(fault->message(), c.message);
    }
    // Checked for all cases, including those whose message is left open: a fault has to say where
    // in the text it lies.
    EXPECT_TRUE(fault->position().has_value());
  }
}

// The chunk, the choices list and the choice are already open around logprobs, so the nested
// arrays start three levels down. 124 is read and 125 is refused.
TEST(ChatCompletionsRecordsTest, NestingBudget) {
  EXPECT_TRUE(read_openai_stream_chunk(R"({"choices":[{"logprobs":)" + nested_arrays(124) + "}]}"));
  auto deep = read_openai_stream_chunk(R"({"choices":[{"logprobs":)" + nested_arrays(125) + "}]}");
  // Too much nesting fails the whole read; it is not passed over like a member of the wrong type,
  // so no chunk comes back.
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message(), "recursion limit exceeded");
  // A skipped value spends nothing.
  EXPECT_TRUE(read_openai_stream_chunk(R"({"other":)" + nested_arrays(500) + "}"));
}

TEST(ChatCompletionsRecordsTest, RebuildKeepsWhatItCanRead) {
  // Of the seven choices two survive, the first and the last. The others fall to a null choice, a
  // null delta, an index of 2^32, a null function in the second tool call, and a fifth entry in a
  // four-field array. At the top level a refused member costs just itself.
  auto chunk = rebuild(R"({"id": 7, "object": null, "model": "m", "model": "n",
      "created": 1.5, "system_fingerprint": 3, "usage": {"prompt_tokens": -1},
      "choices": [{"index": 1}, null, {"delta": null}, {"index": 4294967296},
                  {"delta": {"tool_calls": [{"index": 0}, {"function": null}]}},
                  [0, {}, null, "stop", 5], [3, {"content": "x"}, null, "stop"]]})");
  EXPECT_EQ(chunk.id, "");
  EXPECT_EQ(chunk.object, "");
  // The repeated model is a fault to a strict read, but here the later value wins.
  EXPECT_EQ(chunk.model, "n");
  EXPECT_EQ(chunk.created, 0U);
  EXPECT_EQ(chunk.system_fingerprint, std::nullopt);
  EXPECT_EQ(chunk.usage, std::nullopt);
  ASSERT_EQ(chunk.choices.size(), 2U);
  EXPECT_EQ(chunk.choices[0].index, 1U);
  // The index comes from the payload, so after the dropped choices it no longer matches the
  // position in the list.
  EXPECT_EQ(chunk.choices[1].index, 3U);
  EXPECT_EQ(chunk.choices[1].delta.content, "x");
  EXPECT_EQ(chunk.choices[1].finish_reason, "stop");

  // A refused choices member must be skipped to its end, or the created that follows would be
  // lost.
  EXPECT_EQ(rebuild(R"({"choices": null, "usage": null, "created": 9})").created, 9U);
  EXPECT_EQ(rebuild(R"({"usage": {"completion_tokens": 2}})").usage, (OpenAiUsage{0, 2, 0, 0}));
  // In array form one entry too many empties the whole chunk, even the texts already read before
  // it.
  EXPECT_EQ(rebuild(R"(["i", "o", 5, "m", null, [], null, 8])"), OpenAiStreamResponse{});
  auto logprobs = rebuild(R"({"choices": [{"logprobs": {"content": []}}]})");
  EXPECT_EQ(logprobs.choices[0].logprobs, JsonValue({{"content", JsonValue::array()}}));
}

TEST(ChatCompletionsRecordsTest, WhatDoesNotFitInsideAChoiceOrTheUsagePassesOverTheWhole) {
  // The fault lies two levels down, in tool_calls, yet the whole choice goes and leaves no empty
  // entry behind.
  auto kept = rebuild(R"({"choices": [null, {"delta": {"tool_calls": {}}}, {"index": 1}]})").choices;
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(kept[0].index, 1U);
  EXPECT_EQ(rebuild(R"({"usage": [1, 2]})").usage, (OpenAiUsage{1, 2, 0, 0}));
  // Usage has five fields, and null is fine for the fifth. The sixth entry is what does not fit,
  // and the four good counts go with it.
  EXPECT_EQ(rebuild(R"({"usage": [1, 2, 3, 4, null, 6]})").usage, std::nullopt);
  // 1.0 is written as a floating point number and so is no count, even though its value is whole.
  // The valid completion_tokens is dropped too.
  EXPECT_EQ(rebuild(R"({"usage": {"prompt_tokens": 1.0, "completion_tokens": 2}})").usage, std::nullopt);
  EXPECT_EQ(rebuild(R"({"choices": []})").choices, std::vector<OpenAiChoice>{});
  // A key given again inside a choice: its last value counts, in either form.
  auto again = rebuild(R"({"choices": [{"delta": {"content": "a", "content": "b"}},
      {"delta": {"content": "a", "content": [{"type": "text", "text": "c"}]}}]})");
  ASSERT_EQ(again.choices.size(), 2U);
  EXPECT_EQ(again.choices[0].delta.content, "b");
  // The later list form must clear the text "a" read before it; otherwise the delta would hold
  // both forms of one key.
  EXPECT_EQ(again.choices[1].delta.content, std::nullopt);
  EXPECT_EQ(again.choices[1].delta.content_parts, (std::vector<OpenAiDeltaPart>{{"text", "c"}}));
}

// The words of a service's error written into the stream, beside whatever
// else the chunk holds.
TEST(ChatCompletionsRecordsTest, ReadsTheWordsOfAnErrorMember) {
  struct Case {
    std::string payload;
    std::optional<std::string> words;
  };
  // A null message falls back to type, while an error that is a bare string or has neither text
  // gives nothing. In the fifth case the last error counts, and the refused choices between the
  // two must not lose it.
  const std::vector<Case> cases = {
      {R"({"error": {"message": "Overloaded", "type": "server_error"}})", "Overloaded"},
      {R"({"error": {"message": null, "type": "server_error", "code": [1]}})", "server_error"},
      {R"({"error": {"code": 500}})", std::nullopt},
      {R"({"error": "Overloaded"})", std::nullopt},
      {R"({"error": {"message": "first"}, "choices": null, "error": {"message": "last"}})", "last"},
      {R"({"choices": [], "usage": null})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = read_openai_stream_chunk(c.payload);
    // A repeated error key or a null choices is no reason to fail the read, so every case here
    // must give a result.
    ASSERT_TRUE(read.has_value()) << c.payload;
    EXPECT_EQ(read->service_error, c.words) << c.payload;
  }
}

// An id is the field's place in its record, and an unknown key gets the number of fields: 7 for
// the chunk, 6 for the delta, 5 for the usage. Matching is exact, so "Usage" is unknown.
TEST(ChatCompletionsRecordsTest, FieldIds) {
  EXPECT_EQ(openai_chunk_field_id("id"), 0U);
  EXPECT_EQ(openai_chunk_field_id("usage"), 6U);
  EXPECT_EQ(openai_chunk_field_id("Usage"), 7U);
  EXPECT_EQ(openai_delta_field_id("tool_calls"), 3U);
  EXPECT_EQ(openai_delta_field_id("reasoning"), 4U);
  EXPECT_EQ(openai_delta_field_id("refusal"), 5U);
  EXPECT_EQ(openai_delta_field_id("x"), 6U);
  EXPECT_EQ(openai_usage_field_id("prompt_cache_miss_tokens"), 3U);
  EXPECT_EQ(openai_usage_field_id("prompt_tokens_details"), 4U);
  EXPECT_EQ(openai_usage_field_id(""), 5U);
}

}  // namespace
}  // namespace vorl::llm
