// Agent messages as a provider receives them, and the sanitiser that pairs
// tool calls with tool results before a stored conversation is sent again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/types/agent_message.hpp"
#include "llm/content_block.hpp"
#include "llm/message.hpp"

namespace vorl::core::session {

// One provider message per agent message; never fails. User, assistant and
// tool-result blocks are copied as they stand; the four session-made kinds
// become a user message with one text block. A message moved in gives up its
// texts instead of having them copied.
[[nodiscard]] llm::Message agent_message_to_llm(agent::AgentMessage message);

// The agent message that records a provider message in a session, by role:
// assistant, tool result (call id and tool name empty when missing, the
// error flag false when missing), and a user message for every other role.
// Content and timestamp are kept; never fails.
[[nodiscard]] agent::AgentMessage agent_message_from_llm(const llm::Message& message);

// A text body as it is; blocks as their text forms joined with nothing between.
[[nodiscard]] std::string custom_content_to_text(const agent::CustomMessageContent& content);

// "Ran `{command}`\n", the output fenced in ``` (or "(no output)"), then a
// cancelled or non-zero exit line and a truncation note when they apply.
[[nodiscard]] std::string bash_execution_to_text(std::string_view command,
                                                 const std::optional<std::string>& output,
                                                 std::optional<std::int32_t> exit_code,
                                                 std::optional<bool> cancelled,
                                                 std::optional<bool> truncated,
                                                 const std::optional<std::string>& full_output_path);

// A user message of one text block, stamped now.
[[nodiscard]] llm::Message new_user_message(std::string text);
[[nodiscard]] llm::Message new_user_message_from_str(std::string_view text);

// A copy of `messages` that a chat-completions service accepts: results
// without a call and calls without a result are removed, and with them the
// assistant messages that lost every block or are left holding thinking
// only; repeated until calls and results pair up. A list that already pairs
// up comes back unchanged (moved, not copied, when moved in). Logs under
// vorl_ai_core::session::messages.
[[nodiscard]] std::vector<agent::AgentMessage> sanitize_agent_messages(
    std::vector<agent::AgentMessage> messages);

// Yields the blocks of `rest` one by one, passing over tool calls whose id
// is listed (exact bytes), and shrinks `rest` past what it consumed; nothing
// at the end.
[[nodiscard]] std::optional<llm::ContentBlock> next_kept_content_block(
    std::span<const llm::ContentBlock>& rest, std::span<const std::string> ids);

// The first 8 bytes of each id (fewer when byte 8 falls inside a character),
// viewing the given ids, which must outlive the result.
[[nodiscard]] std::vector<std::string_view> collect_short_ids(std::span<const std::string> ids);

}  // namespace vorl::core::session
