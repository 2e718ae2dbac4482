// The rows of a session export: one per message, tool call or summary of the
// current branch, and the header record the page shows above them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agent/types/agent_message.hpp"
#include "core/session/records/entry.hpp"

namespace vorl::core::session {

// Written as JSON with the keys in this order.
struct ExportHeader {
  std::string id;
  std::optional<std::string> name;
  std::string exported_at;  // RFC 3339, "+00:00"
  std::uint64_t message_count = 0;
  bool operator==(const ExportHeader&) const = default;
};

// `role`: user, assistant, tool_call, tool_result, branch_summary,
// compaction, custom or bash. Tool name and arguments only on tool_call rows.
struct ExportMessage {
  std::string role;
  std::string content;
  std::string timestamp;  // RFC 3339, "+00:00"
  std::optional<std::string> tool_name;
  std::optional<std::string> tool_args;  // compact JSON
  bool operator==(const ExportMessage&) const = default;
};

// Message entries give their message's rows; compaction and branch-summary
// entries one row each; the other kinds none.
[[nodiscard]] std::vector<ExportMessage> export_messages_from_entry(const SessionEntry& entry);
[[nodiscard]] std::vector<ExportMessage> export_messages_from_message(
    const agent::AgentMessage& message);

// The rows of a whole path, root first.
[[nodiscard]] std::vector<ExportMessage> export_messages_from_path(
    std::span<const SessionEntry> path);

// Compact JSON, every key present (absent optionals as null). Never fails:
// text that is not UTF-8 is written as U+FFFD.
[[nodiscard]] std::string export_header_json(const ExportHeader& header);
[[nodiscard]] std::string export_messages_json(std::span<const ExportMessage> rows);

// A custom message body in its debug form: String("…") with \" \\ \n \t \r
// escapes, or Blocks([…]) with each block as the log renderings show it.
[[nodiscard]] std::string custom_content_debug(const agent::CustomMessageContent& content);

}  // namespace vorl::core::session
