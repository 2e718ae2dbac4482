// One model call of a turn: prepares what the provider sees, opens the stream
// with retries, and folds the streamed reply into an assistant message while
// reporting every piece as agent events.
#pragma once

#include <expected>

#include "agent/agent_error.hpp"
#include "agent/event_stream.hpp"
#include "agent/loop_config.hpp"
#include "base/cancel.hpp"
#include "llm/assistant_message.hpp"

namespace vorl::agent {

// The reply, or LlmRequestFailed / Aborted. A reply that completed is also
// appended to `context.messages`; one cut short by cancellation comes back
// with stop reason Aborted and is not appended.
[[nodiscard]] std::expected<llm::AssistantMessage, AgentError> stream_assistant_response(
    AgentContext& context, const AgentLoopConfig& config, const base::CancelToken& cancel,
    const EventStream& events);

}  // namespace vorl::agent
