// The one road of every chat message, and what the rest of the program asks
// of the chat: whether it is busy, a queue slot for the Feishu bridge's busy
// branch, and a hold for the session commands.
//
// Every function is thread-safe and takes the run state's lock only for a
// look or a change. The overloads without an AppState work on app_state().
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/chat/run_state.hpp"
#include "app/commands/arg_records.hpp"
#include "app/commands/call_turn.hpp"

namespace vorl::app::chat {

// While a chain runs or the chat is held, the text is queued with its images
// and its origin and message_queued is emitted; with 10 waiting it
// is refused with kQueueFull. Otherwise the message starts a run: it is saved
// to the session and the call returns once the run's prompt has returned,
// with the run's error text if it failed, or at once on a stop. Before
// initialisation: "Agent not initialized". Answers of the run go to `origin`.
// Callers: send_gui_message and execute_skill (the window), the Feishu
// forwarder (its chat).
// With a `turn`, the message is queued or its run claimed in that turn, so
// messages sent one after the other keep their order.
[[nodiscard]] std::expected<void, std::string> send_message_to_agent(const AppState& state, const AppHandle& app,
                                                                     std::string text,
                                                                     std::vector<commands::ImageInput> images,
                                                                     Origin origin,
                                                                     commands::CallTurn* turn = nullptr);
[[nodiscard]] std::expected<void, std::string> send_message_to_agent(const AppHandle& app, std::string text,
                                                                     std::vector<commands::ImageInput> images,
                                                                     Origin origin);

// The Feishu bridge's busy branch: queues the text only while the chat is
// busy, without an event. Idle: nothing queued, and the caller forwards the
// text with send_message_to_agent.
enum class QueueAttempt { Queued, Full, Idle };
struct QueueAnswer {
  QueueAttempt attempt = QueueAttempt::Idle;
  std::size_t length = 0;  // the queue's length afterwards
};
[[nodiscard]] QueueAnswer try_queue_message(const AppState& state, std::string text, Origin origin);
[[nodiscard]] QueueAnswer try_queue_message(std::string text, Origin origin);

// A chain runs (until its end-of-run work is done) or the chat is held.
[[nodiscard]] bool is_busy(const AppState& state);
[[nodiscard]] bool is_busy();

// Keeps runs from starting while a session command changes the session or
// the agent. Holds may overlap; messages sent meanwhile are queued, and the
// last release starts the oldest of them, as the end of a chain does.
class ChatHold {
 public:
  ChatHold(ChatHold&& other) noexcept;
  ChatHold& operator=(ChatHold&&) = delete;
  ChatHold(const ChatHold&) = delete;
  ~ChatHold();

 private:
  friend std::optional<ChatHold> try_hold_chat(const AppState& state, const AppHandle& app);
  ChatHold(AppState state, AppHandle app) : state_(std::move(state)), app_(std::move(app)) {}

  std::optional<AppState> state_;  // none once moved from
  AppHandle app_;
};

// A hold, taken in the same lock as a run's claim; none while a chain runs.
[[nodiscard]] std::optional<ChatHold> try_hold_chat(const AppState& state, const AppHandle& app);
[[nodiscard]] std::optional<ChatHold> try_hold_chat(const AppHandle& app);

}  // namespace vorl::app::chat
