// One message of a conversation as the session store keeps it: seven kinds,
// each a plain value with its UTC time stamp; copies are deep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/one_of.hpp"
#include "llm/content_block.hpp"
#include "llm/json_value.hpp"
#include "llm/timestamp.hpp"

namespace vorl::agent {

using llm::ContentBlock;
using Timestamp = llm::Timestamp;

struct UserMessageData {
  std::vector<ContentBlock> content;  // may be empty
  Timestamp timestamp{};
  bool operator==(const UserMessageData&) const = default;
};

// A stored answer keeps only what a later request needs; usage, stop reason
// and the API kind stay with the provider's message.
struct AssistantMessageData {
  std::vector<ContentBlock> content;
  Timestamp timestamp{};
  std::optional<std::string> provider;
  std::optional<std::string> model;
  bool operator==(const AssistantMessageData&) const = default;
};

struct ToolResultMessageData {
  std::string tool_call_id;  // the tool-call block this answers
  std::string tool_name;
  std::vector<ContentBlock> content;
  bool is_error = false;
  Timestamp timestamp{};
  bool operator==(const ToolResultMessageData&) const = default;
};

// The summary of a branch the user navigated away from.
struct BranchSummaryMessageData {
  std::string summary;
  std::string from_id;  // an entry id
  Timestamp timestamp{};
  bool operator==(const BranchSummaryMessageData&) const = default;
};

// The summary that replaced older context at a compaction.
struct CompactionSummaryMessageData {
  std::string summary;
  std::uint64_t tokens_before = 0;
  Timestamp timestamp{};
  bool operator==(const CompactionSummaryMessageData&) const = default;
};

// The body of a custom message (and of a custom-message session entry).
struct CustomMessageContent {
  using String = std::string;
  using Blocks = std::vector<ContentBlock>;
  std::variant<String, Blocks> value;

  CustomMessageContent() = default;
  CustomMessageContent(String text) : value(std::move(text)) {}     // NOLINT: implicit by design
  CustomMessageContent(Blocks blocks) : value(std::move(blocks)) {}  // NOLINT: implicit by design
  bool operator==(const CustomMessageContent&) const = default;
};

// custom_type, display and details belong to whoever wrote the session file;
// they are kept and written back, never interpreted.
struct CustomMessageData {
  std::string custom_type;
  CustomMessageContent content;
  bool display = false;
  std::optional<llm::JsonValue> details;
  Timestamp timestamp{};
  bool operator==(const CustomMessageData&) const = default;
};

// One run of a shell command. The optional flags keep true, false and absent apart.
struct BashExecutionMessageData {
  std::string command;
  std::optional<std::string> output;
  std::optional<std::int32_t> exit_code;
  std::optional<bool> cancelled;
  std::optional<bool> truncated;
  std::optional<std::string> full_output_path;
  Timestamp timestamp{};
  bool operator==(const BashExecutionMessageData&) const = default;
};

// The kinds in their fixed order; a kind's position is its number.
enum class AgentMessageKind : std::uint8_t {
  User,
  Assistant,
  ToolResult,
  BranchSummary,
  CompactionSummary,
  Custom,
  BashExecution,
};
inline constexpr std::size_t kAgentMessageKindCount = 7;

// The tag value written for a kind: "User", "ToolResult", ...
[[nodiscard]] std::string_view agent_message_tag(AgentMessageKind kind) noexcept;

// The kinds a message holds, in the order of AgentMessageKind.
struct AgentMessageForms {
  using Value = std::variant<UserMessageData, AssistantMessageData, ToolResultMessageData,
                             BranchSummaryMessageData, CompactionSummaryMessageData,
                             CustomMessageData, BashExecutionMessageData>;
};

struct AgentMessage : base::OneOf<AgentMessageForms> {
  using OneOf::OneOf;

  [[nodiscard]] AgentMessageKind kind() const noexcept {
    return static_cast<AgentMessageKind>(value.index());
  }
  [[nodiscard]] const Timestamp& timestamp() const noexcept {
    return std::visit([](const auto& data) -> const Timestamp& { return data.timestamp; }, value);
  }
};

}  // namespace vorl::agent
