// A Messages reply that came as one JSON document instead of an event stream,
// turned into the same events a streamed reply would give.
#pragma once

#include <expected>
#include <string_view>

#include "base/http/response.hpp"
#include "llm/assistant_message.hpp"
#include "llm/error.hpp"
#include "llm/json_value.hpp"
#include "llm/model.hpp"
#include "llm/stream_event.hpp"

namespace vorl::llm::providers {

// The message of a parsed reply: text, thinking and tool_use blocks in order
// (a missing tool id or name gets its default), usage by the service's key
// names or our own, the stop reason and the reply's timestamp (else now). A
// "refusal" stop makes an Error message that says the model refused, with
// the reply's explanation.
[[nodiscard]] AssistantMessage message_from_json_reply(const JsonValue& reply, const Model& model);

// Start (when there is content), the start, delta and end events of every
// block with its whole text, then Done with the message's stop reason, or
// Error for an Error message.
[[nodiscard]] EventStreamPtr events_of_complete_message(AssistantMessage message);

// Reads the whole body: Http when it cannot be read, Json when it is not one
// JSON value.
[[nodiscard]] std::expected<EventStreamPtr, LlmError> read_non_streamed_reply(
    base::http::Response& response, const Model& model);

}  // namespace vorl::llm::providers
