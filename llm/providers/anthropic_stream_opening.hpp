// Turns a successful streamed Messages response into the reply's event
// stream, logging the response head on the way.
#pragma once

#include "base/cancel.hpp"
#include "base/http/response.hpp"
#include "llm/model.hpp"
#include "llm/stream_event.hpp"

namespace vorl::llm::providers {

// The plain variant: runs until the body ends or fails.
[[nodiscard]] EventStreamPtr open_anthropic_compat_stream(base::http::Response response,
                                                          const Model& model);

// `cancel` is the caller's token; `transport` the token the response was sent
// with, cancelled with `cancel` so that a silent server cannot hold a
// cancelled reply.
[[nodiscard]] EventStreamPtr open_anthropic_compat_stream_with_cancel(
    base::http::Response response, const Model& model, base::CancelToken cancel,
    base::CancelToken transport);

}  // namespace vorl::llm::providers
