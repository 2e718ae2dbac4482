// The error a service writes into its stream in place of the next event, on a
// reply that began with 200: {"error":{"message":"...","type":"..."}}, which
// both protocols send (the Messages one as its "error" event, read here; a
// chat-completions chunk's reader takes the words in its own pass); and the
// words of a Messages reply the model refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorl::llm::providers {

// The service's own words in a payload's "error" object: its message, else
// its type; nothing when the payload is not JSON or holds no such object or
// neither text. Read as a stream's payload: a lone UTF-16 half is U+FFFD.
[[nodiscard]] std::optional<std::string> service_error_message(std::string_view payload);

// The Error text of a reply that stopped with "refusal": that the model
// refused, and the explanation (stop_details) when the reply gave one.
[[nodiscard]] std::string refusal_text(const std::optional<std::string>& explanation);

}  // namespace vorl::llm::providers
