// A chain: one claimed run and the queued runs after it, relayed by one
// thread on one subscription to the agent's events. Each prompt runs on a
// thread of its own and hands its outcome to the chain (and to whoever waits
// for it). The chain ends when a run ends with an empty queue: only then is
// the run state's flag released.
//
//   // A message that finds the chat free, under the run state's lock:
//   RunTicket ticket = record->claim(origin);
//   // After the lock:
//   auto outcome = start_chain(state, app, agent, ClaimedRun{ticket, prompt, saved});
//   outcome->wait(ticket.token);  // the first run's prompt; the chain goes on by
//                                 // itself with each queued message, in order
//   // A hold released with no chain running, under the lock:
//   std::optional<NextRun> next = take_next_locked(*record, app, chinese);
//   // After the lock, when there is one:
//   start_chain(state, app, agent, prepare_queued_run(state, std::move(*next), chinese));
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/commands/arg_records.hpp"
#include "app/chat/run_outcome.hpp"
#include "app/chat/run_state.hpp"
#include "llm/message.hpp"

namespace vorl::agent {
class Agent;
}

namespace vorl::app::chat {

// A claimed run about to start.
struct ClaimedRun {
  RunTicket ticket;
  llm::Message prompt;        // the user message as the agent gets it
  bool prompt_saved = false;  // it is already in the session
};

// Starts the chain on a thread of its own; answers the outcome of its first
// run. A null agent fails every run with "Agent not initialized".
std::shared_ptr<RunOutcome> start_chain(const AppState& state, const AppHandle& app,
                                        std::shared_ptr<agent::Agent> agent, ClaimedRun first);

// Under the run state's lock, once a run has ended or a hold is released
// with no run active: the oldest waiting message claimed as the next run
// (debug line, log, queue_process); none with an empty queue.
struct NextRun {
  RunTicket ticket;
  QueuedMessage message;
};
[[nodiscard]] std::optional<NextRun> take_next_locked(RunRecord& record, const AppHandle& app, bool chinese);

// After the lock: the queued message saved to the session as its run's
// prompt, and the debug line "Sending message...".
[[nodiscard]] ClaimedRun prepare_queued_run(const AppState& state, NextRun next, bool chinese);

// The user message of a chat text: one text block (also when empty), then
// one image block per image, stamped now.
[[nodiscard]] llm::Message user_message(const std::string& text, const std::vector<commands::ImageInput>& images = {});

// Chinese progress texts: the settings say "zh".
[[nodiscard]] bool chinese_texts(const AppState& state);

}  // namespace vorl::app::chat
