// Intake: the claim or the queue in one hold of the run state, the run start,
// and the holds of the session commands.
#include "app/chat/intake.hpp"

#include <nlohmann/json.hpp>

#include "agent/agent.hpp"
#include "app/chat/chain.hpp"
#include "app/chat/chat_log.hpp"
#include "app/chat/run_saves.hpp"

namespace vorl::app::chat {
namespace {

using nlohmann::json;

// Runs the claimed message and waits for its prompt, as the command that
// brought it answers.
std::expected<void, std::string> run_claimed(const AppState& state, const AppHandle& app,
                                             std::shared_ptr<agent::Agent> agent, RunTicket ticket,
                                             llm::Message prompt) {
  const auto log = chat_log();
  log->info("[start_message_processing] Cancel token created and stored");
  ClaimedRun run{ticket, std::move(prompt), false};
  // Saved before the chain starts, so the prompt stands in the session ahead of its answer. A
  // failed save does not stop the run; prompt_saved carries the outcome along.
  run.prompt_saved =
      in_session(append_to_session(state.session_manager, run.prompt, "Failed to save user message to session: {}"));
  auto outcome = start_chain(state, app, std::move(agent), std::move(run));
  log->info("[start_message_processing] Prompt task spawned, waiting for result...");
  // Two layers: no value means the token was cancelled while waiting, which counts as success for
  // the caller; a value holds the run's own messages or error.
  auto result = outcome->wait(ticket.token);
  if (!result) {
    log->info("[start_message_processing] Cancel signal received, the run ends on its own");
    return {};
  }
  if (!*result) return std::unexpected(std::move(result->error()));
  log->info("Prompt completed successfully, {} messages returned", (*result)->size());
  return {};
}

// The caller holds the run state's lock and has checked the limit. Emitting under that lock keeps
// the reported length true to the queue.
void queue_locked(RunRecord& record, const AppHandle& app, std::string text, Origin origin,
                  std::vector<commands::ImageInput> images) {
  record.queue.push_back(QueuedMessage{std::move(text), std::move(origin), std::move(images)});
  chat_log()->info("Message queued, queue length: {}", record.queue.size());
  app.emit("message_queued", json{{"queue_length", record.queue.size()}, {"message", "Message queued"}});
}

}  // namespace

std::expected<void, std::string> send_message_to_agent(const AppState& state, const AppHandle& app, std::string text,
                                                       std::vector<commands::ImageInput> images, Origin origin,
                                                       commands::CallTurn* turn) {
  // The shared pointer keeps this agent alive for the run even if the state's agent is replaced
  // meanwhile.
  std::shared_ptr<agent::Agent> agent = *state.agent->lock();
  if (!agent) {
    chat_log()->error("Agent not initialized");
    return std::unexpected(std::string(kAgentNotInitialized));
  }
  std::optional<RunTicket> ticket;
  if (turn) turn->take();
  {
    auto record = state.run->lock();
    // The busy check and the claim share one hold of the lock; otherwise two senders could both
    // find the chat idle and start two runs.
    if (record->busy()) {
      if (record->queue.size() >= kQueueLimit) return std::unexpected(std::string(kQueueFull));
      queue_locked(*record, app, std::move(text), std::move(origin), std::move(images));
      return {};
    }
    ticket = record->claim(std::move(origin));
  }
  // Handed on once the claim stands and before the long wait, so the next message can be queued
  // while this run works.
  if (turn) turn->hand_on();
  // text and images are moved from only in the queue branch, which has returned, so both are still
  // whole here.
  return run_claimed(state, app, std::move(agent), std::move(*ticket), user_message(text, images));
}

std::expected<void, std::string> send_message_to_agent(const AppHandle& app, std::string text,
                                                       std::vector<commands::ImageInput> images, Origin origin) {
  return send_message_to_agent(app_state(), app, std::move(text), std::move(images), std::move(origin));
}

QueueAnswer try_queue_message(const AppState& state, std::string text, Origin origin) {
  auto record = state.run->lock();
  if (!record->busy()) return {QueueAttempt::Idle, record->queue.size()};
  if (record->queue.size() >= kQueueLimit) return {QueueAttempt::Full, record->queue.size()};
  record->queue.push_back(QueuedMessage{std::move(text), std::move(origin)});
  return {QueueAttempt::Queued, record->queue.size()};
}

QueueAnswer try_queue_message(std::string text, Origin origin) {
  return try_queue_message(app_state(), std::move(text), std::move(origin));
}

bool is_busy(const AppState& state) { return state.run->lock()->busy(); }
bool is_busy() { return is_busy(app_state()); }

std::optional<ChatHold> try_hold_chat(const AppState& state, const AppHandle& app) {
  auto record = state.run->lock();
  // Looks at is_streaming, not busy(): an existing hold makes the chat busy but must not refuse
  // another.
  if (record->is_streaming) return std::nullopt;
  ++record->holds;
  return ChatHold(state, app);
}

std::optional<ChatHold> try_hold_chat(const AppHandle& app) { return try_hold_chat(app_state(), app); }

ChatHold::ChatHold(ChatHold&& other) noexcept : state_(std::move(other.state_)), app_(std::move(other.app_)) {
  // A moved-from optional still has a value, so it is cleared by hand. Otherwise the source's
  // destructor would release the hold a second time, and the temporary in try_hold_chat would do
  // so while the run state is locked.
  other.state_.reset();
}

ChatHold::~ChatHold() {
  if (!state_) return;
  const bool chinese = chinese_texts(*state_);
  std::optional<NextRun> next;
  {
    auto record = state_->run->lock();
    // With two holds, the first release goes from 2 to 1 and starts nothing; the second reaches 0
    // and takes the next message.
    if (--record->holds == 0 && !record->is_streaming) next = take_next_locked(*record, app_, chinese);
  }
  if (!next) return;
  // Read only now, so the queued message runs on the agent a session command may have put in place
  // during the hold.
  std::shared_ptr<agent::Agent> agent = *state_->agent->lock();
  (void)start_chain(*state_, app_, std::move(agent), prepare_queued_run(*state_, std::move(*next), chinese));
}

}  // namespace vorl::app::chat
