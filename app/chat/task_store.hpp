// tasks.json of the current identity: the user's scheduled tasks as one list,
// read and replaced whole. The store interprets no field.
//
// Thread-safety: reads and saves of the file take turns on one process-wide
// lock, so a read never meets half of a save. A save replaces the file
// atomically; a file that does not read is set aside as
// "tasks.json.broken-<time>" before the first save over it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "app/chat/task_record.hpp"

namespace vorl::app::chat {

inline constexpr std::string_view kTaskLogTarget = "vorl_agent_lib::commands::tasks";

// <home>/.dazeruvuv/agent/<identity>/tasks.json, "." standing in for a home
// that cannot be found; the identity's folder is created (0700) on the way.
// "Failed to create tasks directory: {}".
[[nodiscard]] std::expected<std::filesystem::path, std::string> tasks_file_path(const AppState& state);

// The stored list in file order; empty without a file or with one of white
// space only. "Failed to read tasks file: {}" or "Failed to parse tasks: {}"
// (the reader's message and position).
[[nodiscard]] std::expected<std::vector<Task>, std::string> load_tasks_file(const AppState& state);

// Replaces the file with `tasks`, pretty-printed. "Failed to write tasks
// file: {}" leaves the old file whole.
[[nodiscard]] std::expected<void, std::string> save_tasks(const AppState& state, const std::vector<Task>& tasks);

// Start-up: the file's list into the state's task list, or a warning.
void load_tasks_at_startup(const AppState& state);

}  // namespace vorl::app::chat
