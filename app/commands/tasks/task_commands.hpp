// The scheduled tasks' commands: the stored list (read and replaced whole)
// and the task session a due task runs in.
#pragma once

#include "app/commands/command.hpp"

namespace vorl::app::commands {

// The list in file order, compact, every key present.
[[nodiscard]] CommandReply get_tasks_command(const CommandInput& in);
// `tasks`: the whole new list; null once written.
[[nodiscard]] CommandResult save_tasks_command(const CommandInput& in);
// `taskId`, `taskName`: the new task session's id.
[[nodiscard]] CommandResult create_task_session_command(const CommandInput& in);
// `message`: null once the task's run has ended well.
[[nodiscard]] CommandResult execute_task_message_command(const CommandInput& in);
[[nodiscard]] CommandResult is_task_running_command(const CommandInput& in);
// The task session's id, or null.
[[nodiscard]] CommandResult get_current_task_session_id_command(const CommandInput& in);

}  // namespace vorl::app::commands
