// Opening a streamed Messages reply.
#include "llm/providers/anthropic_stream_opening.hpp"

#include "llm/providers/anthropic_stream_parser.hpp"
#include "llm/providers/stream_opening.hpp"

namespace vorl::llm::providers {

// Without a token the parser runs as the plain variant, so a tool call under way at the end of a
// chunk does not force the stop reason to ToolUse.
EventStreamPtr open_anthropic_compat_stream(base::http::Response response, const Model& model) {
  // Logging has to come first, because the next statement moves the response away.
  log_response_head(response, model, "Response Received", kAnthropicCompatLogTarget);
  auto body = response_chunks(std::move(response), std::nullopt, std::nullopt);
  return std::make_unique<AnthropicStreamParser>(std::move(body), reply_model(model), std::nullopt);
}

EventStreamPtr open_anthropic_compat_stream_with_cancel(base::http::Response response,
                                                        const Model& model,
                                                        base::CancelToken cancel,
                                                        base::CancelToken transport) {
  log_response_head(response, model, "Response Received (with cancel)", kAnthropicCompatLogTarget);
  // `cancel` is copied here because the parser still needs it in the next statement, while
  // `transport` has its last use and is moved.
  auto body = response_chunks(std::move(response), cancel, std::move(transport));
  return std::make_unique<AnthropicStreamParser>(std::move(body), reply_model(model),
                                                 std::move(cancel));
}

}  // namespace vorl::llm::providers
