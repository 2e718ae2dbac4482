// Conversion of a conversation into chat-completions request messages and tools.
#include "llm/providers/request_body.hpp"

#include <utility>

#include <fmt/format.h>

#include "base/json/value.hpp"

namespace vorl::llm::providers {
namespace {

// Builds chat-completions messages and tools in two steps: a Context or tool list becomes plain
// records, then the value functions turn those records into JSON. Tools also have a direct road to
// JSON that skips the records, so a change to the tool shape has to be made on both. No state is
// shared between calls. System and developer messages go out as "user"; the role "system" comes
// only from the context's own system prompt.
std::string role_text(Role role) {
  switch (role) {
    case Role::Assistant: return "assistant";
    case Role::ToolResult: return "tool";
    case Role::System:
    case Role::Developer:
    case Role::User: return "user";
  }
  return "user";
}

OpenAiContentPart text_part(std::string text) {
  return OpenAiContentPart{OpenAiContentPart::Text{std::move(text)}};
}

OpenAiContentPart image_part(const ContentBlock::Image& image) {
  return OpenAiContentPart{OpenAiContentPart::Image{
      OpenAiImageUrl{fmt::format("data:{};base64,{}", image.mime_type, image.data), "auto"}}};
}

// Joins neighbouring text and thinking blocks in a buffer and flushes it at each image, so parts
// keep block order: "a", image, "b" gives three parts, while "a", "b" gives the plain string "ab".
// Tool calls match no branch here; convert_message collects them separately.
OpenAiContent convert_content(const Message& message) {
  std::string buffer;
  std::vector<OpenAiContentPart> parts;
  bool has_image = false;
  for (const ContentBlock& block : message.content) {
    if (const auto* text = block.get_if<ContentBlock::Text>()) {
      buffer += text->text;
    } else if (const auto* thinking = block.get_if<ContentBlock::Thinking>()) {
      // The tags are written even around empty thinking, so such a block still counts as content
      // and yields "<thinking></thinking>".
      buffer += "<thinking>";
      buffer += thinking->thinking;
      buffer += "</thinking>";
    } else if (const auto* image = block.get_if<ContentBlock::Image>()) {
      // The exchange leaves the buffer empty for the text that follows; after a bare move its
      // contents would be unspecified. The check keeps an empty text part from appearing before a
      // leading image or between two adjacent ones.
      if (!buffer.empty()) parts.push_back(text_part(std::exchange(buffer, {})));
      parts.push_back(image_part(*image));
      has_image = true;
    }
  }
  if (!buffer.empty()) parts.push_back(text_part(std::move(buffer)));
  // Without an image the buffer is flushed only once, after the loop, so the single part must be
  // text and std::get cannot throw. A lone image stays a list.
  if (!has_image && parts.size() == 1) {
    return std::move(std::get<OpenAiContentPart::Text>(parts.front().value).text);
  }
  // Reached when there are no blocks, only tool calls, or only empty texts.
  if (parts.empty()) {
    // Services answer 400 to an empty content list: the public format lets an
    // assistant message that only calls tools carry null, and others a "".
    if (message.role == Role::Assistant) return std::monostate{};
    return std::string();
  }
  return parts;
}

OpenAiMessage convert_message(const Message& message) {
  OpenAiMessage out;
  out.role = role_text(message.role);
  out.content = convert_content(message);
  // Tool call blocks under any other role are dropped.
  if (message.role == Role::Assistant) {
    auto calls = collect_openai_tool_calls(message.content);
    // Left unset rather than empty, because openai_message_to_value would write a present but
    // empty list as [].
    if (!calls.empty()) out.tool_calls = std::move(calls);
  }
  out.tool_call_id = message.tool_call_id;
  return out;
}

// Gives null for a missing text, so the caller's key stays in the object; optional fields tested
// with an if are left out instead.
JsonValue optional_text(const std::optional<std::string>& text) {
  return text ? JsonValue(*text) : JsonValue(nullptr);
}

JsonValue content_to_value(const OpenAiContent& content) {
  if (const auto* text = std::get_if<std::string>(&content)) return *text;
  if (const auto* parts = std::get_if<std::vector<OpenAiContentPart>>(&content)) {
    JsonValue array = JsonValue::array();
    for (const OpenAiContentPart& part : *parts) array.push_back(openai_content_part_to_value(part));
    return array;
  }
  return nullptr;
}

}  // namespace

std::vector<OpenAiMessage> convert_messages_openai(const Context& context) {
  std::vector<OpenAiMessage> messages;
  messages.reserve(context.messages.size() + 1);
  // Tests presence, not length: an empty prompt still produces a system message with content "".
  if (context.system_prompt) {
    messages.push_back(OpenAiMessage{"system", *context.system_prompt, std::nullopt, std::nullopt});
  }
  for (const Message& message : context.messages) messages.push_back(convert_message(message));
  return messages;
}

// Returns nullopt for any other kind of block, which is how collect_openai_tool_calls filters.
// Arguments become a string of JSON text, so a null value is sent as the text "null".
std::optional<OpenAiToolCall> tool_call_block_to_openai(const ContentBlock& block) {
  const auto* call = block.get_if<ContentBlock::ToolCall>();
  if (!call) return std::nullopt;
  return OpenAiToolCall{0, call->id, "function",
                        OpenAiFunctionCall{call->name, base::json::to_json_text(call->arguments)}};
}

std::vector<OpenAiToolCall> collect_openai_tool_calls(const std::vector<ContentBlock>& blocks) {
  std::vector<OpenAiToolCall> calls;
  for (const ContentBlock& block : blocks) {
    if (auto call = tool_call_block_to_openai(block)) calls.push_back(std::move(*call));
  }
  return calls;
}

std::vector<OpenAiTool> tools_to_openai(const std::vector<ToolDefinition>& tools) {
  std::vector<OpenAiTool> out;
  out.reserve(tools.size());
  for (const ToolDefinition& tool : tools) {
    out.push_back(OpenAiTool{"function", OpenAiFunction{tool.name, tool.description, tool.parameters}});
  }
  return out;
}

// Must produce the same text as the road through OpenAiTool; the ToolsToOpenAi test compares the
// two.
std::vector<JsonValue> tools_to_openai_values(const std::vector<ToolDefinition>& tools) {
  std::vector<JsonValue> out;
  out.reserve(tools.size());
  for (const ToolDefinition& tool : tools) {
    out.push_back({{"type", "function"},
                   {"function",
                    {{"name", tool.name},
                     {"description", tool.description},
                     {"parameters", tool.parameters}}}});
  }
  return out;
}

// Role and content are always written, as null when unset, while tool_calls and tool_call_id
// appear only when present.
JsonValue openai_message_to_value(const OpenAiMessage& message) {
  JsonValue value = JsonValue::object();
  value["role"] = optional_text(message.role);
  value["content"] = content_to_value(message.content);
  if (message.tool_calls) {
    JsonValue calls = JsonValue::array();
    for (const OpenAiToolCall& call : *message.tool_calls) calls.push_back(openai_tool_call_to_value(call));
    value["tool_calls"] = std::move(calls);
  }
  if (message.tool_call_id) value["tool_call_id"] = *message.tool_call_id;
  return value;
}

JsonValue openai_content_part_to_value(const OpenAiContentPart& part) {
  if (const auto* text = std::get_if<OpenAiContentPart::Text>(&part.value)) {
    return {{"type", "text"}, {"text", text->text}};
  }
  // Relies on the variant having just two alternatives; with a third, std::get would throw here.
  const auto& image = std::get<OpenAiContentPart::Image>(part.value);
  return {{"type", "image_url"}, {"image_url", openai_image_url_to_value(image.image_url)}};
}

JsonValue openai_image_url_to_value(const OpenAiImageUrl& image_url) {
  JsonValue value = {{"url", image_url.url}};
  if (image_url.detail) value["detail"] = *image_url.detail;
  return value;
}

JsonValue openai_tool_to_value(const OpenAiTool& tool) {
  return {{"type", optional_text(tool.type)}, {"function", openai_function_to_value(tool.function)}};
}

JsonValue openai_function_to_value(const OpenAiFunction& function) {
  return {{"name", optional_text(function.name)},
          {"description", function.description},
          {"parameters", function.parameters}};
}

JsonValue openai_tool_call_to_value(const OpenAiToolCall& call) {
  JsonValue value = {{"index", call.index}, {"function", openai_function_call_to_value(call.function)}};
  if (call.id) value["id"] = *call.id;
  if (call.type) value["type"] = *call.type;
  return value;
}

// The arguments are already JSON text and go in as a string, so their quotes are escaped on
// output: {"a":2} is written as "{\"a\":2}".
JsonValue openai_function_call_to_value(const OpenAiFunctionCall& call) {
  JsonValue value = {{"arguments", call.arguments}};
  if (call.name) value["name"] = *call.name;
  return value;
}

JsonValue openai_messages_to_array(const std::vector<OpenAiMessage>& messages) {
  JsonValue array = JsonValue::array();
  for (const OpenAiMessage& message : messages) array.push_back(openai_message_to_value(message));
  return array;
}

JsonValue openai_tools_to_array(const std::vector<OpenAiTool>& tools) {
  JsonValue array = JsonValue::array();
  for (const OpenAiTool& tool : tools) array.push_back(openai_tool_to_value(tool));
  return array;
}

// Takes the vector by value so that elements can be moved out; a caller passing a temporary avoids
// copying them. An empty vector gives [] rather than null.
JsonValue json_values_to_array(std::vector<JsonValue> values) {
  JsonValue array = JsonValue::array();
  for (JsonValue& value : values) array.push_back(std::move(value));
  return array;
}

}  // namespace vorl::llm::providers
