// Scheduled-task runs: a task gets an agent and a session of its own beside
// the chat's, sharing only the tool objects; its run emits no chat event and
// changes no chat status, and the window hears only "task_started" and
// "task_completed". At most one task session exists at a time.
//
// The running flag and the session slot move together: a create takes the
// flag in the same hold that tests it, so of two overlapping creates one is
// refused; the run of execute_task_message gives both back when it ends. A
// session that no run has taken up within kPreparedTaskLifetime of its
// creation (the page reloaded between the two calls) no longer counts as
// running nor as the current session, and is replaced by the next create.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"

namespace vorl::app::chat {

inline constexpr std::chrono::seconds kPreparedTaskLifetime{60};

// Builds the task session (the main agent's prompt, model and tools, or the
// defaults before initialisation; a new session) and answers its id after
// emitting "task_started". "A task is already running", or "Failed to create
// session manager: {}" with the flag given back.
[[nodiscard]] std::expected<std::string, std::string> create_task_session(const AppState& state, const AppHandle& app,
                                                                        const std::string& task_id,
                                                                        const std::string& task_name);

// Runs `text` in the task session's agent and answers once the run is over;
// the message and everything the run added (replies, tool results, the
// error notice) go to the task's session file. The session is cleared either
// way; only a run without error emits "task_completed". "No task session
// available", "Failed to save message: {}", "Task execution failed: {}".
[[nodiscard]] std::expected<void, std::string> execute_task_message(const AppState& state, const AppHandle& app,
                                                                  const std::string& text);

// Both answer from one reading of the flag and the slot, so they never
// disagree: a session id only while a task runs.
[[nodiscard]] bool is_task_running(const AppState& state);
[[nodiscard]] std::optional<std::string> get_current_task_session_id(const AppState& state);

}  // namespace vorl::app::chat
