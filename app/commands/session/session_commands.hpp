// The session commands: listing, opening, resuming, creating, forking,
// navigating, compacting and exporting sessions, the tree view and the
// agent's message view. After every command that changes the current branch
// the agent holds exactly that branch's context, which the window redraws
// from get_agent_messages. Commands that change the session or its branch
// answer "Agent is busy" while a run is active, and keep runs from starting
// until they are done; read-only commands never wait for a run.
#pragma once

#include "app/commands/command.hpp"

namespace vorl::app::commands {

[[nodiscard]] CommandResult session_new_command(const CommandInput& in);
[[nodiscard]] CommandResult session_new_with_options_command(const CommandInput& in);
[[nodiscard]] CommandResult session_resume_command(const CommandInput& in);
[[nodiscard]] CommandReply session_list_command(const CommandInput& in);
[[nodiscard]] CommandResult session_load_command(const CommandInput& in);
[[nodiscard]] CommandReply get_current_session_info_command(const CommandInput& in);
[[nodiscard]] CommandResult session_save_command(const CommandInput& in);
[[nodiscard]] CommandResult session_fork_command(const CommandInput& in);
[[nodiscard]] CommandResult session_fork_at_command(const CommandInput& in);
[[nodiscard]] CommandResult session_navigate_to_command(const CommandInput& in);
[[nodiscard]] CommandResult session_navigate_with_summary_command(const CommandInput& in);
[[nodiscard]] CommandReply session_get_tree_command(const CommandInput& in);
[[nodiscard]] CommandResult session_compact_command(const CommandInput& in);
[[nodiscard]] CommandResult export_session_command(const CommandInput& in);
[[nodiscard]] CommandReply get_agent_messages_command(const CommandInput& in);

}  // namespace vorl::app::commands
