// Unwrapping of JSON-enveloped tool results.
#include "agent/default_conversion.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "llm/json_value.hpp"

namespace vorl::agent {
namespace {

// Replaces the first block of a tool result with the content string of its JSON envelope. The text
// passes through candidate_text, which cuts a leading label, and then envelope_content, which
// parses it and either yields the string or refuses. A refusal leaves the message as it was.
std::string_view candidate_text(std::string_view text) {
  if (text.size() < 5 || !text.starts_with("Tool ")) return text;
  const std::size_t colon = text.find(": ");
  return colon == std::string_view::npos ? text : text.substr(colon + 2);
}

std::optional<std::string> envelope_content(std::string_view text) {
  // The last argument turns exceptions off: malformed JSON yields a discarded value, which is no
  // object and so fails the next test.
  const llm::JsonValue value = llm::JsonValue::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto content = value.find("content");
  if (content == value.end() || !content->is_string()) return std::nullopt;
  // One extra key marks the object as the tool's own data, so {"content":"a","id":1} stays whole.
  for (const auto& [key, member] : value.items()) {
    if (key != "content" && key != "details") return std::nullopt;
  }
  return content->get<std::string>();
}

}  // namespace

std::vector<llm::Message> default_to_provider_messages(std::vector<llm::Message> messages) {
  for (llm::Message& message : messages) {
    if (message.role != llm::Role::ToolResult || message.content.empty()) continue;
    const std::string text = llm::content_block_to_text(message.content.front());
    auto content = envelope_content(candidate_text(text));
    if (!content) continue;
    // Later blocks are images the tool returned; they still go to the model.
    message.content.front() = llm::ContentBlock::Text{std::move(*content), std::nullopt};
  }
  return messages;
}

}  // namespace vorl::agent
