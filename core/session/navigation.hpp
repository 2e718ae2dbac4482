// Rebuilding a conversation from a path of the session tree: the agent
// messages the path's entries contribute, paired up by the sanitiser and
// turned into provider messages. The manager's navigate_to and
// get_messages_to_leaf are built on these.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "agent/types/agent_message.hpp"
#include "core/session/entry_tree.hpp"
#include "llm/message.hpp"

namespace vorl::core::session {

// What one entry adds to a context: its message, a compaction or branch
// summary as the matching summary message, nothing for the other kinds.
[[nodiscard]] std::optional<agent::AgentMessage> entry_context_message(const SessionEntry& entry);

// The messages of the entries of `ids` in order; ids without an entry add nothing.
[[nodiscard]] std::vector<agent::AgentMessage> collect_context_messages(
    std::span<const std::string> ids, const EntryMap& entries);

// collect_context_messages, sanitised and converted to provider messages.
[[nodiscard]] std::vector<llm::Message> build_context(std::span<const std::string> ids,
                                                      const EntryMap& entries);

// The short form of a message in navigation's debug lines: "User: …",
// "Assistant: Text(…), ToolCall(name:id)", "ToolResult(tool=…, id=…): …", "Other".
[[nodiscard]] std::string describe_message_for_log(const agent::AgentMessage& message);

}  // namespace vorl::core::session
