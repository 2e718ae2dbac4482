// Typed records of one chat-completions stream chunk, read strictly from the
// payload text, or rebuilt leniently from a generic value when that fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/error.hpp"
#include "base/json/reader.hpp"
#include "llm/json_value.hpp"

namespace vorl::llm {

struct OpenAiFunctionCall {
  std::optional<std::string> name;
  std::string arguments;  // this chunk's piece of the argument text, unparsed
  bool operator==(const OpenAiFunctionCall&) const = default;
};

struct OpenAiToolCall {
  std::uint32_t index = 0;
  std::optional<std::string> id;
  std::optional<std::string> type;
  OpenAiFunctionCall function;
  bool operator==(const OpenAiToolCall&) const = default;
};

// One part of a delta's content sent as a list of typed parts: a "text" part's
// text, or a "thinking" part's thinking (a text, or a list of text parts whose
// texts are joined). A part of another type keeps its type and no text.
struct OpenAiDeltaPart {
  std::string type;
  std::string text;
  bool operator==(const OpenAiDeltaPart&) const = default;
};

struct OpenAiDelta {
  std::optional<std::string> role;
  std::optional<std::string> content;
  std::optional<std::string> reasoning_content;
  std::optional<std::vector<OpenAiToolCall>> tool_calls;
  // The thinking under the name some services and local model servers use.
  std::optional<std::string> reasoning;
  // `content` sent as a list of parts rather than as a text.
  std::optional<std::vector<OpenAiDeltaPart>> content_parts;
  bool operator==(const OpenAiDelta&) const = default;
};

struct OpenAiChoice {
  std::uint32_t index = 0;
  OpenAiDelta delta;
  std::optional<JsonValue> logprobs;  // stored as read, never null
  std::optional<std::string> finish_reason;
  bool operator==(const OpenAiChoice&) const = default;
};

struct OpenAiUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  std::uint32_t prompt_cache_hit_tokens = 0;
  std::uint32_t prompt_cache_miss_tokens = 0;
  // prompt_tokens_details.cached_tokens, the commoner form of the cache count.
  std::optional<std::uint32_t> cached_tokens{};
  bool operator==(const OpenAiUsage&) const = default;
};

struct OpenAiStreamResponse {
  std::string id;
  std::string object;
  std::uint64_t created = 0;
  std::string model;
  std::optional<std::string> system_fingerprint;
  std::vector<OpenAiChoice> choices;
  std::optional<OpenAiUsage> usage;
  bool operator==(const OpenAiStreamResponse&) const = default;
};

// One whole payload: the chunk, then only whitespace; nesting budget 128.
[[nodiscard]] JsonResult<OpenAiStreamResponse> parse_openai_chunk_json(std::string_view text);

// Text readers: the reader is positioned before the value. Each record comes
// as an object or as an array of its fields in declared order; no field is
// required.
[[nodiscard]] JsonResult<OpenAiStreamResponse> read_openai_stream_response_json(
    base::json::Reader& reader);
[[nodiscard]] JsonResult<OpenAiChoice> read_openai_choice_json(base::json::Reader& reader);
[[nodiscard]] JsonResult<OpenAiDelta> read_openai_delta_json(base::json::Reader& reader);
[[nodiscard]] JsonResult<OpenAiToolCall> read_openai_tool_call_json(base::json::Reader& reader);
[[nodiscard]] JsonResult<OpenAiFunctionCall> read_openai_function_call_json(
    base::json::Reader& reader);
[[nodiscard]] JsonResult<OpenAiUsage> read_openai_usage_json(base::json::Reader& reader);
// null gives nothing.
[[nodiscard]] JsonResult<std::optional<OpenAiUsage>> read_optional_openai_usage(
    base::json::Reader& reader);
[[nodiscard]] JsonResult<std::vector<OpenAiChoice>> read_openai_choice_list(
    base::json::Reader& reader);
[[nodiscard]] JsonResult<std::vector<OpenAiToolCall>> read_openai_tool_call_list(
    base::json::Reader& reader);
[[nodiscard]] JsonResult<OpenAiDeltaPart> read_openai_delta_part_json(base::json::Reader& reader);

// Field numbers of keys in declared order; the field count for other keys.
[[nodiscard]] std::size_t openai_chunk_field_id(std::string_view key);
[[nodiscard]] std::size_t openai_delta_field_id(std::string_view key);
[[nodiscard]] std::size_t openai_usage_field_id(std::string_view key);

// Value readers, as strict as the text readers inside one record.
[[nodiscard]] JsonResult<OpenAiChoice> openai_choice_from_value(const JsonValue& value);
[[nodiscard]] JsonResult<OpenAiDelta> openai_delta_from_value(const JsonValue& value);
[[nodiscard]] JsonResult<OpenAiToolCall> openai_tool_call_from_value(const JsonValue& value);
[[nodiscard]] JsonResult<OpenAiFunctionCall> openai_function_call_from_value(
    const JsonValue& value);
[[nodiscard]] JsonResult<OpenAiUsage> openai_usage_from_value(const JsonValue& value);
[[nodiscard]] JsonResult<std::vector<OpenAiToolCall>> openai_tool_calls_from_value(
    const JsonValue& value);
[[nodiscard]] JsonResult<OpenAiDeltaPart> openai_delta_part_from_value(const JsonValue& value);

// The rebuild of a chunk the typed parse refused: keeps every part it can
// read and drops the rest. Never fails.
[[nodiscard]] OpenAiStreamResponse openai_chunk_from_value(const JsonValue& value);
// The choices that can be read, in order; unreadable ones are dropped.
[[nodiscard]] std::vector<OpenAiChoice> collect_choices_from_values(
    const std::vector<JsonValue>& values);

}  // namespace vorl::llm
