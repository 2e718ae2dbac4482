// What a provider streams from: the conversation, the system prompt and the
// tools on offer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "llm/content_block.hpp"
#include "llm/enums.hpp"
#include "llm/json_value.hpp"
#include "llm/timestamp.hpp"

namespace vorl::llm {

// One message as a provider receives it.
struct Message {
  Role role = Role::User;
  std::vector<ContentBlock> content;
  std::optional<std::string> tool_call_id;  // a tool result: the call it answers
  std::optional<std::string> tool_name;     // a tool result: the tool that produced it
  std::optional<bool> is_error;             // a tool result reports a failure
  Timestamp timestamp{};
  bool operator==(const Message&) const = default;
};

struct ToolDefinition {
  std::string name;
  std::string description;
  JsonValue parameters = JsonValue::object();  // JSON schema of the arguments
  bool operator==(const ToolDefinition&) const = default;
};

struct Context {
  std::vector<Message> messages;  // oldest first
  std::optional<std::string> system_prompt;
  std::optional<std::vector<ToolDefinition>> tools;  // absent: no tools offered
  bool operator==(const Context&) const = default;
};

}  // namespace vorl::llm
