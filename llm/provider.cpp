// The operations every provider shares.
#include "llm/provider.hpp"

#include <optional>

namespace vorl::llm {

// Reduces a stream of events to one message, reading until the stream ends or something fails.
// Events other than Done and Error are skipped, because those two carry the whole message.
std::expected<AssistantMessage, LlmError> complete_from_stream(EventStream& stream) {
  std::optional<AssistantMessage> done;
  while (auto item = stream.next()) {
    if (!item->has_value()) return std::unexpected(std::move(item->error()));
    StreamEvent& event = **item;
    if (auto* d = event.get_if<StreamEvent::Done>()) {
      // No return here: a later Done replaces this one, and a later error item discards it.
      done = std::move(d->message);
    } else if (auto* e = event.get_if<StreamEvent::Error>()) {
      return std::move(e->error);
    }
  }
  if (!done) return std::unexpected(LlmError::provider("Stream ended without completion"));
  return std::move(*done);
}

std::expected<AssistantMessage, LlmError> LlmProvider::complete(const Model& model,
                                                               const Context& context,
                                                               const StreamOptions& options) const {
  // The this-> is needed because the new variable already hides the method's name in its own
  // initialiser.
  auto stream = this->stream(model, context, options);
  if (!stream) return std::unexpected(std::move(stream.error()));
  return complete_from_stream(**stream);
}

std::expected<EventStreamPtr, LlmError> LlmProvider::stream_simple(
    const Model& model, const Context& context, const StreamOptions& options) const {
  return stream(model, context, options);
}

}  // namespace vorl::llm
