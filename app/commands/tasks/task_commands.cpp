// get_tasks, save_tasks and the four task-session commands.
#include "app/commands/tasks/task_commands.hpp"

#include "app/chat/task_sessions.hpp"
#include "app/chat/task_store.hpp"
#include "app/commands/args.hpp"
#include "base/json/writer.hpp"

namespace vorl::app::commands {

// Connects the task commands to the chat functions that do the work on the shared app state.
// Handlers with arguments read them first, return the first error unchanged, and call the chat
// function only once everything has been read. Success becomes a JSON reply, which is null where
// there is nothing to report.
CommandReply get_tasks_command(const CommandInput&) {
  auto tasks = chat::load_tasks_file(app_state());
  if (!tasks) return std::unexpected(std::move(tasks).error());
  // As a text: a JSON value would sort the keys.
  return JsonText{chat::tasks_text(*tasks, base::json::Style::Compact)};
}

CommandResult save_tasks_command(const CommandInput& in) {
  // The whole list is read before anything is saved, so an unreadable `tasks` argument returns
  // without touching the stored list.
  auto tasks = read_list_arg<chat::Task>(in, "tasks", &chat::read_task_from_value);
  if (!tasks) return std::unexpected(std::move(tasks).error());
  if (auto saved = chat::save_tasks(app_state(), *tasks); !saved) return std::unexpected(std::move(saved).error());
  return nlohmann::json();
}

CommandResult create_task_session_command(const CommandInput& in) {
  auto task_id = read_text(in, "taskId");
  if (!task_id) return std::unexpected(std::move(task_id).error());
  // Arguments are read one at a time, so when both are bad only the error for `taskId` is
  // reported.
  auto task_name = read_text(in, "taskName");
  if (!task_name) return std::unexpected(std::move(task_name).error());
  auto session_id = chat::create_task_session(app_state(), in.app, *task_id, *task_name);
  if (!session_id) return std::unexpected(std::move(session_id).error());
  return nlohmann::json(std::move(*session_id));
}

CommandResult execute_task_message_command(const CommandInput& in) {
  auto message = read_text(in, "message");
  if (!message) return std::unexpected(std::move(message).error());
  // The reply waits for this call to return, and a successful result is dropped in favour of null.
  if (auto run = chat::execute_task_message(app_state(), in.app, *message); !run) {
    return std::unexpected(std::move(run).error());
  }
  return nlohmann::json();
}

CommandResult is_task_running_command(const CommandInput&) { return nlohmann::json(chat::is_task_running(app_state())); }

CommandResult get_current_task_session_id_command(const CommandInput&) {
  auto session_id = chat::get_current_task_session_id(app_state());
  // Having no session is a normal answer here, so it is sent as null and not as an error.
  return session_id ? nlohmann::json(std::move(*session_id)) : nlohmann::json();
}

}  // namespace vorl::app::commands
