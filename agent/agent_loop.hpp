// One agent run: model call after model call, the requested tools strictly
// one after another, queued user messages taken in, every step reported on
// the run's event stream, ending with exactly one AgentEnd.
#pragma once

#include <expected>
#include <thread>

#include "agent/agent_error.hpp"
#include "agent/event_stream.hpp"
#include "agent/loop_config.hpp"
#include "base/cancel.hpp"

namespace vorl::agent {

// A started run. `subscription` was made before the run's first event, so it
// sees them all. Destroying the record waits for the run thread to return:
// cancel the run's token first to make that prompt.
struct AgentRun {
  EventStream events;
  EventSubscription subscription;
  std::jthread thread;
};

// Starts the run on its own thread. The prompts are already the last
// messages of `context`; they are reported and become the run's first new
// messages.
[[nodiscard]] AgentRun agent_loop(MessageList prompts, AgentContext context,
                                  AgentLoopConfig config, base::CancelToken cancel);

// The body of a run between the prompt events and AgentEnd: appends to
// `context.messages` and `new_messages`, pushes events, and fails only when a
// model call failed for good.
[[nodiscard]] std::expected<void, AgentError> run_loop(AgentContext& context,
                                                       MessageList& new_messages,
                                                       const AgentLoopConfig& config,
                                                       const base::CancelToken& cancel,
                                                       const EventStream& events);

}  // namespace vorl::agent
