// Typed records of one Messages stream event, read from the payload text.
// Content blocks carry no tag: their form follows from their keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json/buffered.hpp"
#include "base/json/reader.hpp"
#include "llm/json_value.hpp"

namespace vorl::llm {

struct AnthropicImageSource {
  std::string type;
  std::string media_type;
  std::string data;
  bool operator==(const AnthropicImageSource&) const = default;
};

struct AnthropicContentBlock {
  struct Text {
    std::string type;
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Image {
    std::string type;
    AnthropicImageSource source;
    bool operator==(const Image&) const = default;
  };
  struct ToolUse {
    std::string type;
    std::string id;
    std::string name;
    JsonValue input;  // any value, null included
    bool operator==(const ToolUse&) const = default;
  };
  struct ToolResult {
    std::string type;
    std::string tool_use_id;
    std::string content;
    bool operator==(const ToolResult&) const = default;
  };
  std::variant<Text, Image, ToolUse, ToolResult> value;
  bool operator==(const AnthropicContentBlock&) const = default;
};

struct AnthropicToolCall {
  std::string id;
  std::string name;
  JsonValue input;
  bool operator==(const AnthropicToolCall&) const = default;
};

struct AnthropicUsage {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  std::uint32_t cache_creation_input_tokens = 0;
  std::uint32_t cache_read_input_tokens = 0;
  bool operator==(const AnthropicUsage&) const = default;
};

struct AnthropicMessage {
  std::string role;
  std::vector<AnthropicContentBlock> content;
  std::optional<std::vector<AnthropicToolCall>> tool_calls;
  // message_start carries the input and cache counts here, not at the top.
  std::optional<AnthropicUsage> usage;
  bool operator==(const AnthropicMessage&) const = default;
};

struct AnthropicContentBlockInfo {
  std::optional<std::string> name;
  std::optional<std::string> id;
  std::optional<std::string> type;
  std::optional<JsonValue> input;  // null gives absent
  bool operator==(const AnthropicContentBlockInfo&) const = default;
};

struct AnthropicDelta {
  std::optional<std::string> type;
  std::optional<std::string> text;
  std::optional<std::string> thinking;
  std::optional<std::string> partial_json;
  std::optional<std::string> tool_use_id;
  std::optional<std::string> name;
  // message_delta says why the reply ended here.
  std::optional<std::string> stop_reason;
  // A signature_delta signs the thinking block it closes.
  std::optional<std::string> signature;
  // stop_details.explanation: why the model refused, beside a "refusal" stop.
  std::optional<std::string> stop_explanation;
  bool operator==(const AnthropicDelta&) const = default;
};

struct AnthropicStreamResponse {
  std::string type;
  std::string id;
  std::optional<AnthropicMessage> message;
  std::optional<AnthropicDelta> delta;
  std::optional<AnthropicUsage> usage;
  std::optional<std::string> stop_reason;
  std::optional<AnthropicContentBlockInfo> content_block;
  bool operator==(const AnthropicStreamResponse&) const = default;
};

// One whole payload: the event, then only whitespace; nesting budget 128.
// Lone UTF-16 halves are let through (base::json::ReadOptions): kept in the
// texts that come in pieces (text, thinking, partial_json), U+FFFD elsewhere.
[[nodiscard]] JsonResult<AnthropicStreamResponse> parse_anthropic_event_json(std::string_view text);

// Text readers: the reader is positioned before the value; each record comes
// as an object or as an array of its fields in declared order. The optional
// forms read null as nothing.
[[nodiscard]] JsonResult<AnthropicStreamResponse> read_anthropic_stream_event_json(
    base::json::Reader& reader);
[[nodiscard]] JsonResult<AnthropicMessage> read_anthropic_message_json(base::json::Reader& reader);
[[nodiscard]] JsonResult<std::optional<AnthropicMessage>> read_optional_anthropic_message(
    base::json::Reader& reader);
[[nodiscard]] JsonResult<AnthropicDelta> read_anthropic_delta_json(base::json::Reader& reader);
[[nodiscard]] JsonResult<std::optional<AnthropicDelta>> read_optional_anthropic_delta(
    base::json::Reader& reader);
[[nodiscard]] JsonResult<AnthropicUsage> read_anthropic_usage_json(base::json::Reader& reader);
[[nodiscard]] JsonResult<std::optional<AnthropicUsage>> read_optional_anthropic_usage(
    base::json::Reader& reader);
[[nodiscard]] JsonResult<AnthropicContentBlockInfo> read_content_block_info_json(
    base::json::Reader& reader);
[[nodiscard]] JsonResult<std::optional<AnthropicContentBlockInfo>> read_optional_content_block_info(
    base::json::Reader& reader);
[[nodiscard]] JsonResult<AnthropicToolCall> read_anthropic_tool_call_json(
    base::json::Reader& reader);
[[nodiscard]] JsonResult<std::vector<AnthropicContentBlock>> read_anthropic_content_block_list(
    base::json::Reader& reader);
[[nodiscard]] JsonResult<std::vector<AnthropicToolCall>> read_anthropic_tool_call_list(
    base::json::Reader& reader);

// Buffers one element's whole value, then tries Text, Image, ToolUse and
// ToolResult in that order; "data did not match any variant of untagged enum
// AnthropicContentBlock" when none fits.
[[nodiscard]] JsonResult<AnthropicContentBlock> read_anthropic_content_block(
    base::json::Reader& reader);

// The form tries on a buffered value; their errors are never reported.
using BufferedJson = base::json::BufferedValue;
[[nodiscard]] JsonResult<AnthropicContentBlock::Text> read_anthropic_text_block(
    const BufferedJson& value);
[[nodiscard]] JsonResult<AnthropicContentBlock::Image> read_anthropic_image_block(
    const BufferedJson& value);
[[nodiscard]] JsonResult<AnthropicContentBlock::ToolUse> read_anthropic_tool_use_block(
    const BufferedJson& value);
[[nodiscard]] JsonResult<AnthropicContentBlock::ToolResult> read_anthropic_tool_result_block(
    const BufferedJson& value);
[[nodiscard]] JsonResult<AnthropicImageSource> read_anthropic_image_source(
    const BufferedJson& value);

// Field numbers of keys in declared order; the field count for other keys.
[[nodiscard]] std::size_t anthropic_event_field_id(std::string_view key);
[[nodiscard]] std::size_t anthropic_delta_field_id(std::string_view key);
[[nodiscard]] std::size_t anthropic_usage_field_id(std::string_view key);

}  // namespace vorl::llm
