// The "messages" and "tools" members of a chat-completions request: the request
// records, the conversion of a Context into them, and their JSON values.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "llm/content_block.hpp"
#include "llm/json_value.hpp"
#include "llm/message.hpp"
#include "llm/wire/chat_completions_records.hpp"

namespace vorl::llm::providers {

struct OpenAiImageUrl {
  std::string url;
  std::optional<std::string> detail;
  bool operator==(const OpenAiImageUrl&) const = default;
};

// Tagged by "type" inside its own object: "text" or "image_url".
struct OpenAiContentPart {
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Image {
    OpenAiImageUrl image_url;
    bool operator==(const Image&) const = default;
  };
  std::variant<Text, Image> value;
  bool operator==(const OpenAiContentPart&) const = default;
};

// Written untagged: null, a string, or an array of parts. Services refuse an
// empty array, so the conversion never produces one (see convert_messages_openai).
using OpenAiContent = std::variant<std::monostate, std::string, std::vector<OpenAiContentPart>>;

struct OpenAiMessage {
  std::optional<std::string> role;
  OpenAiContent content;
  std::optional<std::vector<OpenAiToolCall>> tool_calls;
  std::optional<std::string> tool_call_id;
  bool operator==(const OpenAiMessage&) const = default;
};

struct OpenAiFunction {
  std::optional<std::string> name;
  std::string description;
  JsonValue parameters = JsonValue::object();
  bool operator==(const OpenAiFunction&) const = default;
};

struct OpenAiTool {
  std::optional<std::string> type;
  OpenAiFunction function;
  bool operator==(const OpenAiTool&) const = default;
};

// One request message per context message, after the system prompt's message
// when there is one. A message with nothing to say gets content null when it is
// the assistant's (it then only calls tools) and "" otherwise, never an empty
// list. Never fails; the context is left unchanged.
[[nodiscard]] std::vector<OpenAiMessage> convert_messages_openai(const Context& context);

// The tool calls of an assistant message's blocks, in block order, each with
// index 0 and its arguments as compact JSON text.
[[nodiscard]] std::vector<OpenAiToolCall> collect_openai_tool_calls(
    const std::vector<ContentBlock>& blocks);
[[nodiscard]] std::optional<OpenAiToolCall> tool_call_block_to_openai(const ContentBlock& block);

[[nodiscard]] std::vector<OpenAiTool> tools_to_openai(const std::vector<ToolDefinition>& tools);
// The same objects as tools_to_openai followed by openai_tool_to_value, built directly.
[[nodiscard]] std::vector<JsonValue> tools_to_openai_values(
    const std::vector<ToolDefinition>& tools);

// JSON values; every object's keys come out in ascending byte order.
[[nodiscard]] JsonValue openai_message_to_value(const OpenAiMessage& message);
[[nodiscard]] JsonValue openai_content_part_to_value(const OpenAiContentPart& part);
[[nodiscard]] JsonValue openai_image_url_to_value(const OpenAiImageUrl& image_url);
[[nodiscard]] JsonValue openai_tool_to_value(const OpenAiTool& tool);
[[nodiscard]] JsonValue openai_function_to_value(const OpenAiFunction& function);
[[nodiscard]] JsonValue openai_tool_call_to_value(const OpenAiToolCall& call);
[[nodiscard]] JsonValue openai_function_call_to_value(const OpenAiFunctionCall& call);

[[nodiscard]] JsonValue openai_messages_to_array(const std::vector<OpenAiMessage>& messages);
[[nodiscard]] JsonValue openai_tools_to_array(const std::vector<OpenAiTool>& tools);
[[nodiscard]] JsonValue json_values_to_array(std::vector<JsonValue> values);

}  // namespace vorl::llm::providers
