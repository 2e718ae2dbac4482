// Typed records of one chat-completions stream chunk, and the stream's one
// pass over a chunk's text that keeps what fits and passes over the rest.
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
  std::string arguments;  // this chunk's piece of the argument text, unparsed; null reads as empty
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
  // The model's words when it declines to answer, in pieces as content comes.
  std::optional<std::string> refusal;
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

// A chunk as a stream takes it, read in one pass: what fits the records is
// kept, what does not is passed over, so that a service's own additions and
// odd forms cost no more than themselves.
struct OpenAiChunkRead {
  OpenAiStreamResponse chunk;
  // The words of an "error" member: the service's error written into the
  // stream (error_words.hpp).
  std::optional<std::string> service_error;
  // The elements of "choices", read or passed over.
  std::size_t choices_sent = 0;
  // The first thing passed over, as the error a strict read of the chunk
  // stops with; nothing when the whole chunk fit.
  std::optional<base::json::Error> passed_over;
  bool operator==(const OpenAiChunkRead&) const = default;
};

// Reads one whole payload (the chunk, then only whitespace) in one pass, as a
// stream's reader does (base::json::ReadOptions): lone UTF-16 halves let
// through, and kept in the texts that come in pieces (content, thinking,
// arguments); a repeated key read over, its last value counting. What does
// not fit is passed over: a top-level field is left at its default, a choice
// is dropped whole (inside a choice nothing is passed over on its own), the
// chunk in its array form is left empty. Fails only on malformed JSON or
// nesting beyond the budget of 128: with the first thing passed over if
// there was one, else with the reader's error.
[[nodiscard]] JsonResult<OpenAiChunkRead> read_openai_stream_chunk(std::string_view payload);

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

}  // namespace vorl::llm
