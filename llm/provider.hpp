// The interface every model service is reached through.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "llm/assistant_message.hpp"
#include "llm/error.hpp"
#include "llm/message.hpp"
#include "llm/model.hpp"
#include "llm/stream_event.hpp"
#include "llm/stream_options.hpp"

namespace vorl::llm {

// A provider never changes after construction, so any number of calls may run
// on it at once from any thread. Arguments are only read, and need to live only
// until the call returns: a stream copies what it needs.
class LlmProvider {
 public:
  virtual ~LlmProvider() = default;

  [[nodiscard]] virtual std::string name() const = 0;

  // Sends the request and returns the reply's stream; fails before the stream
  // starts (no key, refused status, transport failure).
  [[nodiscard]] virtual std::expected<EventStreamPtr, LlmError> stream(
      const Model& model, const Context& context, const StreamOptions& options) const = 0;

  // Folds this provider's stream into one message: the last Done, or the
  // message of an Error (a success whose stop reason tells the failure), or
  // the first error item; "Stream ended without completion" otherwise.
  [[nodiscard]] std::expected<AssistantMessage, LlmError> complete(
      const Model& model, const Context& context, const StreamOptions& options) const;

  // The same as stream.
  [[nodiscard]] std::expected<EventStreamPtr, LlmError> stream_simple(
      const Model& model, const Context& context, const StreamOptions& options) const;
};

using ProviderHandle = std::shared_ptr<const LlmProvider>;

// The default completion over any stream; complete() applies it to stream().
[[nodiscard]] std::expected<AssistantMessage, LlmError> complete_from_stream(EventStream& stream);

}  // namespace vorl::llm
