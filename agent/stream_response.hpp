// One model call of a turn: prepares what the provider sees, opens the stream
// with retries, and folds the streamed reply into an assistant message while
// reporting every piece as agent events.
#pragma once

#include <cstddef>
#include <expected>

#include "agent/agent_error.hpp"
#include "agent/event_stream.hpp"
#include "agent/loop_config.hpp"
#include "base/cancel.hpp"
#include "llm/assistant_message.hpp"

namespace vorl::agent {

// The reply, or LlmRequestFailed / Aborted. A reply that completed is also
// appended to `context.messages`; one cut short by cancellation comes back
// with stop reason Aborted and is not appended. Calls the completed reply
// wrote as text in its thinking (parse_text_tool_calls) become ToolCall
// blocks at its end, in the returned reply, the conversation and MessageEnd
// alike, so their results never lack a call; `text_written_calls`, when
// given, is set to how many there are.
[[nodiscard]] std::expected<llm::AssistantMessage, AgentError> stream_assistant_response(
    AgentContext& context, const AgentLoopConfig& config, const base::CancelToken& cancel,
    const EventStream& events, std::size_t* text_written_calls = nullptr);

}  // namespace vorl::agent
