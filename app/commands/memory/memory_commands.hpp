// The memory commands: the window's road to the current identity's memory
// files (MEMORY.md and the daily files of `memory/`) and to the identity's
// name. Paths follow settings.json's identity at every call; the state's
// identity is the one initialisation read. A missing file reads as "" (only
// a missing one: any other failure answers the command's error text, which
// carries the cause alone). Writers of one file hold its lock from their
// read to their rewrite, which is atomic.
#pragma once

#include "app/commands/command.hpp"

namespace vorl::app::commands {

[[nodiscard]] CommandResult read_today_memory_command(const CommandInput& in);
[[nodiscard]] CommandResult write_memory_command(const CommandInput& in);
[[nodiscard]] CommandResult append_daily_memory_command(const CommandInput& in);
[[nodiscard]] CommandResult get_today_memory_path_command(const CommandInput& in);
[[nodiscard]] CommandResult get_current_identity_command(const CommandInput& in);
[[nodiscard]] CommandResult read_memory_command(const CommandInput& in);
[[nodiscard]] CommandResult append_to_memory_command(const CommandInput& in);
// Hits with their keys in the page's order, so a JSON text.
[[nodiscard]] CommandReply search_memory_command(const CommandInput& in);
[[nodiscard]] CommandResult list_memory_files_command(const CommandInput& in);
// Reads only inside the identity folder, on the real path; a reference that
// leads elsewhere answers "" and opens nothing.
[[nodiscard]] CommandResult read_memory_file_command(const CommandInput& in);
[[nodiscard]] CommandResult read_memory_for_session_command(const CommandInput& in);
[[nodiscard]] CommandResult get_memory_file_path_command(const CommandInput& in);

}  // namespace vorl::app::commands
