// The long-lived agent: owns the conversation, starts one run at a time,
// republishes every event of the current run on its own stream, and folds the
// run's new messages into the conversation when the run ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "agent/agent_error.hpp"
#include "agent/agent_state.hpp"
#include "agent/event_stream.hpp"
#include "agent/loop_config.hpp"
#include "agent/queue_mode.hpp"
#include "base/cancel.hpp"
#include "base/locked.hpp"

namespace vorl::agent {

// How the agent reaches the model; fixed when the agent is made.
struct AgentHooks {
  ConvertHook to_provider_messages;  // absent: default_to_provider_messages
  RewriteHook rewrite_context;
  ApiKeyHook api_key_lookup;
  OpenStreamHook open_stream;
  PauseHook pause;  // absent: the real clock between retries
};

// The whole queue (take_all) or its first message; the queue loses them.
[[nodiscard]] MessageList take_queued(std::deque<llm::Message>& queue, bool take_all);

// Thread-safe; every operation may be called from any thread. Lock scopes
// are short and never span a wait.
class Agent {
 public:
  explicit Agent(AgentState state, AgentHooks hooks = {});
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // Runs the prompt to its end on a run thread of its own while this thread
  // forwards the run's events; returns every message the run added, prompt
  // first. Fails at once with "Agent is already running" while a run holds
  // the slot; a run ended by a model failure still folds its messages in.
  [[nodiscard]] std::expected<MessageList, AgentError> prompt_with_cancel(
      llm::Message prompt, std::optional<base::CancelToken> cancel = std::nullopt);

  // Cancels the running run and frees the slot at once, so a new prompt is
  // accepted while the old run winds down; the old run's later events no
  // longer reach listeners once a new run has started. No run: no effect.
  void abort();

  // Waits at most `timeout` until no run holds the agent (the end of every
  // run is signalled); true when it is idle.
  [[nodiscard]] bool wait_until_idle(std::chrono::milliseconds timeout) const;

  // The agent's own stream: every event of the current run.
  [[nodiscard]] const EventStream& events() const { return events_; }

  [[nodiscard]] AgentContext build_loop_context() const;
  [[nodiscard]] AgentLoopConfig build_loop_config() const;

  void clear_messages();
  void replace_messages(std::vector<llm::Message> messages);
  void set_tools(std::vector<AgentToolHandle> tools);
  [[nodiscard]] AgentState state_snapshot() const;
  // Calls `read` with the conversation as it stands, under the state's read
  // lock and without a copy: for a reader of a long conversation that only
  // writes it out. `read` must not call the agent.
  void read_messages(const std::function<void(const std::vector<llm::Message>&)>& read) const;

  // The model the next model request uses; a running run keeps its own.
  void set_model(llm::Model model);

  // The system prompt the next model request uses.
  [[nodiscard]] std::string system_prompt() const;
  void set_system_prompt(std::string text);
  // Replaces the prompt with `change(old prompt)` in one write section, so
  // two changes at once never lose one another.
  void update_system_prompt(const std::function<std::string(const std::string&)>& change);

 private:
  struct RunSlot {
    std::optional<base::CancelToken> token;
    std::uint64_t run_id = 0;  // the latest run started; 0 before the first
  };
  struct Queues {
    base::Locked<std::deque<llm::Message>> steering;
    base::Locked<std::deque<llm::Message>> follow_up;
  };

  [[nodiscard]] std::expected<MessageList, AgentError> forward_until_end(
      EventSubscription& run_events, std::uint64_t run_id);
  [[nodiscard]] bool is_idle() const;
  [[nodiscard]] std::expected<MessageList, AgentError> fold_run_messages(
      const AgentEvent::AgentEnd& end);
  void publish(const AgentEvent& event, std::uint64_t run_id);
  void finish_run(std::uint64_t run_id);

  AgentHooks hooks_;
  std::shared_ptr<base::SharedLocked<AgentState>> state_;
  EventStream events_;
  std::shared_ptr<Queues> queues_;
  base::Locked<RunSlot> slot_;
  mutable std::mutex idle_mutex_;  // taken before the state and slot locks, never after
  mutable std::condition_variable idle_changed_;
  SteeringMode steering_mode_ = SteeringMode::OneAtATime;
  FollowUpMode follow_up_mode_ = FollowUpMode::OneAtATime;
};

}  // namespace vorl::agent
