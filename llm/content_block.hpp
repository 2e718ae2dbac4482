// One block of message content: text, thinking, image or tool call.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "base/one_of.hpp"
#include "llm/enums.hpp"
#include "llm/json_value.hpp"

namespace vorl::llm {

// The forms of ContentBlock, each named through it (ContentBlock::Text).
struct ContentBlockForms {
  struct Text {
    std::string text;
    std::optional<std::string> signature;
    bool operator==(const Text&) const = default;
  };
  struct Thinking {
    std::string thinking;
    std::optional<std::string> signature;
    bool operator==(const Thinking&) const = default;
  };
  struct Image {
    std::string data;  // base64
    std::string mime_type;
    std::optional<ImageFormat> format;
    bool operator==(const Image&) const = default;
  };
  struct ToolCall {
    std::string id;
    std::string name;
    JsonValue arguments = JsonValue::object();
    std::optional<std::string> thought_signature;
    bool operator==(const ToolCall&) const = default;
  };
  using Value = std::variant<Text, Thinking, Image, ToolCall>;
};

// A plain value; the form is the variant alternative, written as "type".
struct ContentBlock : base::OneOf<ContentBlockForms> {
  using OneOf::OneOf;
};

// Plain-text rendering: the text; "<thinking>…</thinking>"; "[Image]";
// "ToolCall(name: {compact arguments})". Signatures never appear.
[[nodiscard]] std::string content_block_to_text(const ContentBlock& block);

}  // namespace vorl::llm
