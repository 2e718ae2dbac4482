// The chain thread: relay, catch-up save, end-of-run work and the chain's
// end or its next run, for one run after another.
#include "app/chat/chain.hpp"

#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>

#include "agent/agent.hpp"
#include "app/chat/chat_log.hpp"
#include "app/chat/end_of_run.hpp"
#include "app/chat/error_classification.hpp"
#include "app/chat/event_relay.hpp"
#include "app/chat/progress.hpp"
#include "app/prompts.hpp"
#include "app/runtime.hpp"
#include "core/session/stopped_answers.hpp"
#include "base/rfc3339.hpp"

namespace vorl::app::chat {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// How long a stopped run may take to return before the chain goes on without it.
constexpr auto kStoppedRunGrace = 5s;

enum class RunEnd {
  Finished,    // the prompt returned its messages
  Failed,      // the prompt answered an error (refused, no agent, the model)
  StreamLost,  // the relay's subscription ended before the run did
  Stopped,     // the run's token was cancelled
};

class Chain {
 public:
  Chain(AppState state, AppHandle app, std::shared_ptr<agent::Agent> agent)
      : state_(std::move(state)), app_(std::move(app)), agent_(std::move(agent)) {}

  void run(ClaimedRun first, std::shared_ptr<RunOutcome> first_outcome) {
    if (agent_) events_.emplace(agent_->events().subscribe());
    std::optional<ClaimedRun> next = run_one(first, std::move(first_outcome), false);
    while (next) {
      ClaimedRun run = std::move(*next);
      next = run_one(run, std::make_shared<RunOutcome>(run.ticket.token), true);
    }
    chat_log()->info("Event listener finished");
  }

 private:
  std::optional<ClaimedRun> run_one(const ClaimedRun& run, std::shared_ptr<RunOutcome> outcome, bool queued) {
    RunWriter writer(state_.run, run.ticket.generation);
    EventRelay relay(app_, writer, state_.session_manager, run.ticket.origin);
    if (run.prompt_saved) relay.saves().prompt_saved();
    start_prompt(run, writer, outcome, queued);
    const RunEnd end = relay_run(run, *outcome, relay);
    relay.close_thinking();
    catch_up(relay, outcome->get());
    if (end == RunEnd::Stopped || !writer.is_current()) mark_stopped();
    const bool chinese = chinese_texts(state_);
    if (end == RunEnd::Finished && writer.is_current()) {
      const std::optional<core::config::Settings> settings = *state_.settings->lock();
      close_run(EndOfRun{app_, writer, state_.session_manager, agent_, run.ticket.token}, settings);
    }
    std::optional<std::string> failure;
    if (end == RunEnd::Failed) {
      const auto result = outcome->get();
      failure = result && !*result ? result->error() : std::string(kAgentNotInitialized);
    }
    auto next = end_run(run.ticket.generation, end, failure, chinese);
    if (!next) return std::nullopt;
    chat_log()->info("[AgentEnd] Created new cancel token for queued message");
    return prepare_queued_run(state_, std::move(*next), chinese);
  }

  void start_prompt(const ClaimedRun& run, const RunWriter& writer, std::shared_ptr<RunOutcome> outcome,
                    bool queued) {
    task_runner().spawn([agent = agent_, prompt = run.prompt, token = run.ticket.token, writer, outcome, queued] {
      RunResult result = std::unexpected(std::string(kAgentNotInitialized));
      if (agent) {
        if (queued) chat_log()->info("Calling prompt_with_cancel for queued message");
        auto answer = agent->prompt_with_cancel(prompt, token);
        result = answer ? RunResult(std::move(*answer)) : std::unexpected(agent::fmt_agent_error(answer.error()));
      }
      if (!result) {
        chat_log()->error("Agent prompt error: {}", result.error());
        // Recorded before the hand-over, so whoever hears of the failure finds the status too.
        writer.update([&](RunRecord& r) {
          r.status = "Error";
          r.debug_info = classify_llm_error(result.error());
        });
      }
      outcome->set(std::move(result));
    });
  }

  RunEnd relay_run(const ClaimedRun& run, const RunOutcome& outcome, EventRelay& relay) {
    const base::CancelToken& token = run.ticket.token;
    bool lost = !events_;
    if (events_ && relay_events(*events_, outcome.wake(), token, relay) == RelayEnd::StreamClosed) {
      lost = true;
      if (!token.is_cancelled()) chat_log()->error("[EventLoop] Event stream ended unexpectedly, cleaning up state...");
    }
    // The next prompt may start only once this one has returned.
    if (lost) (void)outcome.wait(token);
    // The next run needs a subscription of its own, made before its prompt.
    if (lost && agent_) events_.emplace(agent_->events().subscribe());
    if (token.is_cancelled()) return stopped(outcome, relay);
    if (lost && agent_) return RunEnd::StreamLost;
    const auto result = outcome.get();
    return result && *result ? RunEnd::Finished : RunEnd::Failed;
  }

  // The run ends soon after its token is cancelled; its events still
  // buffered are read for its own message list, not relayed.
  RunEnd stopped(const RunOutcome& outcome, EventRelay& relay) {
    chat_log()->info("[EventLoop] Cancel signal received, cleaning up...");
    if (!outcome.wait_for(kStoppedRunGrace)) {
      chat_log()->warn("[EventLoop] The stopped run has not ended within {} s; going on without it",
                       std::chrono::seconds(kStoppedRunGrace).count());
      // Its late events must not reach the next run's relay.
      if (agent_) events_.emplace(agent_->events().subscribe());
      return RunEnd::Stopped;
    }
    while (events_) {
      auto event = events_->recv(outcome.wake());
      if (!event) break;
      if (event->is<agent::AgentEvent::AgentEnd>()) relay.handle(*event);
    }
    return RunEnd::Stopped;
  }

  // Whatever of the run's own messages the relay did not save goes in now, in order.
  void catch_up(EventRelay& relay, const std::optional<RunResult>& result) {
    const agent::MessageList* run = nullptr;
    if (result && *result) run = &**result;
    else if (relay.run_messages()) run = &*relay.run_messages();
    if (run == nullptr) return;
    const std::vector<llm::Message> missing = relay.saves().unsaved(*run);
    if (missing.empty()) {
      chat_log()->debug("[EventLoop] No new messages to save (agent: {}, session: {})", run->size(),
                        run->size() - missing.size());
      return;
    }
    chat_log()->info("[EventLoop] Found {} new messages to save", missing.size());
    // A failed write is logged and the next message is tried.
    for (const llm::Message& message : missing) {
      (void)append_to_session(state_.session_manager, message, "[EventLoop] Failed to save message to session: {}");
    }
  }

  // The stopped answer is drawn as stopped again once the session is read back.
  void mark_stopped() {
    auto manager = state_.session_manager->lock();
    if (!*manager) return;
    if (auto marked = core::session::mark_stopped_answer(**manager); !marked)
      chat_log()->error("[EventLoop] Failed to mark the stopped answer: {}", marked.error().to_string());
  }

  // Under one hold: the run's end state, then the next queued run or the
  // chain's end, so a message sent meanwhile is either queued and taken here
  // or finds the flag released.
  std::optional<NextRun> end_run(std::uint64_t generation, RunEnd end, const std::optional<std::string>& failure,
                                 bool chinese) {
    const auto log = chat_log();
    auto record = state_.run->lock();
    const bool stopped = end == RunEnd::Stopped || !record->is_current(generation);
    if (stopped) {
      record->token.reset();
      record->current_operation = "Idle";
      record->status = "Stopped";
      record->debug_info = "Interrupted by user";
      log->info("[EventLoop] Cancel token cleared");
      app_.emit("streaming_stopped", json{{"reason", "interrupted"}, {"unsent", std::exchange(record->unsent, {})}});
      log->info("[EventLoop] streaming_stopped event sent, exiting");
    } else if (failure) {
      // Written again: the run's last events (TurnEnd) came after the prompt's own record.
      record->status = "Error";
      record->debug_info = classify_llm_error(*failure);
    } else if (end == RunEnd::StreamLost) {
      record->current_operation = "Idle";
      record->status = "Error";
      record->debug_info = "Stream ended unexpectedly";
      // The queue goes on: nothing of it is unsent.
      app_.emit("streaming_stopped", json{{"reason", "stream_ended"}, {"unsent", json::array()}});
    }
    if (auto next = take_next_locked(*record, app_, chinese)) return next;
    log->info("Queue empty, cleaning up and exiting");
    record->is_streaming = false;
    record->token.reset();
    record->current_operation = "Idle";
    if (stopped) return std::nullopt;
    // A failed run keeps its "Error" and classified line.
    if (end == RunEnd::Finished) {
      record->status = "Ready";
      emit_debug_info_locked(app_, *record, Step::AgentEnded, chinese);
    }
    app_.emit("agent_ready", json{{"message", kReadyForInput.in(chinese)}});
    log->info("[DEBUG] AgentEnd processed, agent_ready event emitted at UTC {}",
              base::format_rfc3339(base::utc_now(), base::FractionDigits::Auto, base::UtcDesignator::Z));
    return std::nullopt;
  }

  AppState state_;
  AppHandle app_;
  std::shared_ptr<agent::Agent> agent_;
  std::optional<agent::EventSubscription> events_;
};

}  // namespace

std::shared_ptr<RunOutcome> start_chain(const AppState& state, const AppHandle& app,
                                        std::shared_ptr<agent::Agent> agent, ClaimedRun first) {
  auto outcome = std::make_shared<RunOutcome>(first.ticket.token);
  task_runner().spawn([chain = std::make_shared<Chain>(state, app, std::move(agent)), first = std::move(first),
                       outcome]() mutable { chain->run(std::move(first), std::move(outcome)); });
  return outcome;
}

std::optional<NextRun> take_next_locked(RunRecord& record, const AppHandle& app, bool chinese) {
  auto next = record.claim_next();
  if (!next) return std::nullopt;
  auto& [ticket, message] = *next;
  record.debug_info = std::string(kProcessingQueued.in(chinese));
  chat_log()->info("Processing queued message from {}, queue remaining: {}", message.origin.source(),
                   record.queue.size());
  app.emit("queue_process", json{{"source", message.origin.source()},
                                 {"content", message.content},
                                 {"queue_remaining", record.queue.size()}});
  return NextRun{std::move(ticket), std::move(message)};
}

ClaimedRun prepare_queued_run(const AppState& state, NextRun next, bool chinese) {
  ClaimedRun run{std::move(next.ticket), user_message(next.message.content, next.message.images), false};
  run.prompt_saved =
      in_session(append_to_session(state.session_manager, run.prompt, "Failed to save queued message to session: {}"));
  RunWriter(state.run, run.ticket.generation).debug(std::string(kSendingMessage.in(chinese)));
  return run;
}

llm::Message user_message(const std::string& text, const std::vector<commands::ImageInput>& images) {
  llm::Message message;
  message.role = llm::Role::User;
  message.content.emplace_back(llm::ContentBlock::Text{text, std::nullopt});
  for (const auto& image : images) {
    message.content.emplace_back(llm::ContentBlock::Image{image.data, image.mime_type, std::nullopt});
  }
  message.timestamp = base::utc_now();
  return message;
}

bool chinese_texts(const AppState& state) {
  auto settings = state.settings->lock();
  return settings->has_value() && is_chinese((*settings)->language);
}

}  // namespace vorl::app::chat
