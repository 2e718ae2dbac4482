// Opening a model stream with retries and growing pauses.
#pragma once

#include <expected>

#include "agent/agent_error.hpp"
#include "agent/loop_config.hpp"
#include "base/cancel.hpp"
#include "llm/message.hpp"
#include "llm/stream_event.hpp"
#include "llm/stream_options.hpp"

namespace vorl::agent::internal {

// The stream, or LlmRequestFailed (not retryable, or attempts used up), or
// Aborted when `cancel` fires during a pause.
[[nodiscard]] std::expected<llm::EventStreamPtr, AgentError> open_with_retries(
    const AgentLoopConfig& config, const llm::Context& context, const llm::StreamOptions& options,
    const base::CancelToken& cancel);

}  // namespace vorl::agent::internal
