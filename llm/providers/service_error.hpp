// The error a service writes into its stream in place of the next event, on a
// reply that began with 200: {"error":{"message":"...","type":"..."}}, which
// both protocols send (the Messages one as its "error" event); and the words
// of a Messages reply the model refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "llm/json_value.hpp"

namespace vorl::llm::providers {

// The service's own words in a payload's "error" object: its message, else
// its type; nothing when the payload holds no such object or neither text.
[[nodiscard]] std::optional<std::string> service_error_message(const JsonValue& payload);
// The same read from the payload's text; nothing when it is not JSON.
[[nodiscard]] std::optional<std::string> service_error_message(std::string_view payload);

// The Error text of a reply that stopped with "refusal": that the model
// refused, and the explanation (stop_details) when the reply gave one.
[[nodiscard]] std::string refusal_text(const std::optional<std::string>& explanation);

}  // namespace vorl::llm::providers
