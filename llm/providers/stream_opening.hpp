// Turns a successful chat-completions response into the reply's event stream,
// logging the response head on the way. The head log and the body as a chunk
// source serve the Messages provider too.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "base/cancel.hpp"
#include "base/http/response.hpp"
#include "llm/model.hpp"
#include "llm/providers/chat_stream_parser.hpp"
#include "llm/stream_event.hpp"

namespace vorl::llm::providers {

// The "[LLM RESPONSE]" lines of a response head: the title line, status, time,
// provider and model at info, printable header values at debug.
void log_response_head(const base::http::Response& response, const Model& model,
                       std::string_view title, std::string_view log_target);

// The body as a chunk source. With both tokens, cancelling `cancel` cancels
// `transport` (the token the response was sent with) so a pending read wakes.
[[nodiscard]] std::unique_ptr<ChunkSource> response_chunks(
    base::http::Response response, std::optional<base::CancelToken> cancel,
    std::optional<base::CancelToken> transport);

// The figures of the model a reply needs.
[[nodiscard]] ReplyModel reply_model(const Model& model);

// The plain variant: runs until the body ends or fails.
[[nodiscard]] EventStreamPtr open_openai_compat_stream(base::http::Response response,
                                                       const Model& model);

// `cancel` is the caller's token; `transport` is the token the response was
// sent with, which the stream cancels when `cancel` fires so that a silent
// server cannot hold a cancelled reply. Until now the caller's token had no
// say over the request.
[[nodiscard]] EventStreamPtr open_openai_compat_stream_with_cancel(base::http::Response response,
                                                                   const Model& model,
                                                                   base::CancelToken cancel,
                                                                   base::CancelToken transport);

}  // namespace vorl::llm::providers
