// Runs of the agent, the forwarding of their events and the state they leave.
#include "agent/agent.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "agent/agent_loop.hpp"
#include "agent/default_conversion.hpp"

namespace vorl::agent {
namespace {

// A run's error arrives as its AgentError's text, which for a failed model
// call already says "LLM request failed: ": said once, not twice.
AgentError run_failure(std::string text) {
  constexpr std::string_view kSaid = "LLM request failed: ";
  if (text.starts_with(kSaid)) text.erase(0, kSaid.size());
  return AgentError{AgentError::LlmRequestFailed{std::move(text)}};
}

}  // namespace

MessageList take_queued(std::deque<llm::Message>& queue, bool take_all) {
  MessageList taken;
  if (take_all) {
    taken.assign(std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.end()));
    queue.clear();
  } else if (!queue.empty()) {
    taken.push_back(std::move(queue.front()));
    queue.pop_front();
  }
  return taken;
}

Agent::Agent(AgentState state, AgentHooks hooks)
    : hooks_(std::move(hooks)),
      state_(std::make_shared<base::SharedLocked<AgentState>>(std::move(state))),
      queues_(std::make_shared<Queues>()) {
  if (!hooks_.to_provider_messages) {
    hooks_.to_provider_messages = make_hook<MessageList(MessageList)>(default_to_provider_messages);
  }
}

AgentContext Agent::build_loop_context() const {
  auto state = state_->read();
  return AgentContext{state->system_prompt, state->messages, state->tools};
}

AgentLoopConfig Agent::build_loop_config() const {
  AgentLoopConfig config;
  {
    auto state = state_->read();
    config.model = state->model;
    config.thinking_level = state->thinking_level;
    config.session_id = state->session_id;
  }
  config.to_provider_messages = hooks_.to_provider_messages;
  config.rewrite_context = hooks_.rewrite_context;
  config.api_key_lookup = hooks_.api_key_lookup;
  config.open_stream = hooks_.open_stream;
  config.pause = hooks_.pause;
  const bool all_steering = steering_mode_ == SteeringMode::All;
  const bool all_follow_up = follow_up_mode_ == FollowUpMode::All;
  config.next_steering_messages = make_hook<MessageList()>([queues = queues_, all_steering] {
    return take_queued(*queues->steering.lock(), all_steering);
  });
  config.next_follow_up_messages = make_hook<MessageList()>([queues = queues_, all_follow_up] {
    return take_queued(*queues->follow_up.lock(), all_follow_up);
  });
  config.retry_config = RetryConfig{8, 1000, 30000, 2.0};
  return config;
}

void Agent::clear_messages() { state_->write()->messages.clear(); }

void Agent::replace_messages(std::vector<llm::Message> messages) {
  state_->write()->messages = std::move(messages);
}

void Agent::set_tools(std::vector<AgentToolHandle> tools) {
  state_->write()->tools = std::move(tools);
}

AgentState Agent::state_snapshot() const { return *state_->read(); }

void Agent::read_messages(const std::function<void(const std::vector<llm::Message>&)>& read) const {
  read(state_->read()->messages);
}

void Agent::set_model(llm::Model model) { state_->write()->model = std::move(model); }

std::string Agent::system_prompt() const { return state_->read()->system_prompt; }

void Agent::set_system_prompt(std::string text) { state_->write()->system_prompt = std::move(text); }

void Agent::update_system_prompt(const std::function<std::string(const std::string&)>& change) {
  auto state = state_->write();
  state->system_prompt = change(state->system_prompt);
}

void Agent::abort() {
  std::optional<base::CancelToken> token;
  token.swap(slot_.lock()->token);
  if (token) token->cancel();
}

std::expected<MessageList, AgentError> Agent::prompt_with_cancel(
    llm::Message prompt, std::optional<base::CancelToken> cancel) {
  const base::CancelToken token = cancel ? *cancel : base::CancelToken();
  std::uint64_t run_id = 0;
  {
    // Checked and claimed together, so of two prompts at once only one runs.
    auto slot = slot_.lock();
    if (slot->token) return std::unexpected(AgentError{AgentError::AlreadyRunning{}});
    slot->token = token;
    run_id = ++slot->run_id;
  }
  {
    auto state = state_->write();
    state->is_streaming = true;
    state->error.reset();
    state->messages.push_back(prompt);
  }
  AgentRun run = agent_loop({prompt}, build_loop_context(), build_loop_config(), token);
  auto result = forward_until_end(run.subscription, run_id);
  run.thread.join();
  finish_run(run_id);
  return result;
}

std::expected<MessageList, AgentError> Agent::forward_until_end(EventSubscription& run_events,
                                                                std::uint64_t run_id) {
  for (;;) {
    auto event = run_events.recv();
    if (!event) return std::unexpected(AgentError{AgentError::EventStreamEnded{}});
    if (const auto* turn_end = event->get_if<AgentEvent::TurnEnd>()) {
      if (turn_end->message.error_message) {
        auto state = state_->write();
        if (slot_.lock()->run_id == run_id) state->error = turn_end->message.error_message;
      }
    }
    publish(*event, run_id);
    if (const auto* end = event->get_if<AgentEvent::AgentEnd>()) return fold_run_messages(*end);
  }
}

void Agent::publish(const AgentEvent& event, std::uint64_t run_id) {
  // Under the slot lock, so no event of a superseded run follows the
  // newer run's first event.
  auto slot = slot_.lock();
  if (slot->run_id == run_id) events_.push(event);
}

std::expected<MessageList, AgentError> Agent::fold_run_messages(const AgentEvent::AgentEnd& end) {
  if (end.messages.size() > 1) {
    auto state = state_->write();
    state->messages.insert(state->messages.end(), end.messages.begin() + 1, end.messages.end());
  }
  if (end.error) return std::unexpected(run_failure(*end.error));
  return end.messages;
}

void Agent::finish_run(std::uint64_t run_id) {
  {
    auto state = state_->write();
    auto slot = slot_.lock();
    // A newer run owns the slot once this one was aborted and replaced.
    if (slot->run_id == run_id) {
      state->is_streaming = false;
      slot->token.reset();
    }
  }
  // Taken once, so a waiter between its test and its wait cannot miss this.
  { std::lock_guard idle(idle_mutex_); }
  idle_changed_.notify_all();
}

bool Agent::is_idle() const {
  auto state = state_->read();
  return !state->is_streaming && !slot_.lock()->token;
}

bool Agent::wait_until_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock idle(idle_mutex_);
  return idle_changed_.wait_for(idle, timeout, [this] { return is_idle(); });
}

}  // namespace vorl::agent
