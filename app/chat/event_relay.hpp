// The agent-event bridge of one run: every agent event becomes the page's
// events, finished assistant messages and tool results go into the session
// as they happen, and the status values follow the run.
#pragma once

#include <optional>
#include <string>

#include "agent/agent_event.hpp"
#include "agent/event_stream.hpp"
#include "app/app_handle.hpp"
#include "app/chat/run_saves.hpp"
#include "app/chat/run_state.hpp"
#include "base/cancel.hpp"

namespace vorl::app::chat {

// Handles the events of one run, one at a time, in the order the agent
// produced them. Used by one thread.
class EventRelay {
 public:
  EventRelay(AppHandle app, RunWriter run, SessionField session, Origin origin);

  void handle(const agent::AgentEvent& event);
  // Emits "</thinking>" when a thinking block is still open.
  void close_thinking();

  [[nodiscard]] RunSaves& saves() { return saves_; }
  // The run's own messages, as its AgentEnd listed them.
  [[nodiscard]] const std::optional<agent::MessageList>& run_messages() const { return run_messages_; }
  [[nodiscard]] const RunWriter& run() const { return run_; }

 private:
  void message_start(const llm::Message& message);
  void message_update(const agent::AgentEvent::MessageUpdate& update);
  void message_end(const llm::Message& message);
  void text_delta(const std::string& delta);
  void open_thinking(std::uint64_t block);
  void thinking_delta(std::uint64_t block, const std::string& delta);
  void tool_execution_end(const agent::AgentEvent::ToolExecutionEnd& end);
  void reply_to_feishu(const llm::Message& message);

  AppHandle app_;
  RunWriter run_;
  SessionField session_;
  Origin origin_;
  RunSaves saves_;
  std::string reply_text_;                    // filtered text deltas of the current assistant message
  std::optional<std::uint64_t> thinking_at_;  // the open thinking block, if any
  std::optional<agent::MessageList> run_messages_;
};

enum class RelayEnd {
  Woken,         // `wake` was cancelled and everything buffered was handled, or the run was stopped
  StreamClosed,  // the subscription ended (dropped when full, or the agent gone)
};

// Relays events until `wake` is cancelled and the buffer is empty, or the
// stream ends. Once `run_token` is cancelled no further event is handled.
RelayEnd relay_events(agent::EventSubscription& events, const base::CancelToken& wake,
                      const base::CancelToken& run_token, EventRelay& relay);

}  // namespace vorl::app::chat
