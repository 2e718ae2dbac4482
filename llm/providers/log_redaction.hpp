// Request bodies as they may appear in the log: image data is cut to its
// length, so a log line neither balloons nor copies a user's pictures.
#pragma once

#include "llm/json_value.hpp"

namespace vorl::llm::providers {

// A copy of `body` in which every "data:…;base64,…" text, and the "data" of
// every object whose "type" is "base64", keeps only its prefix and the length
// of the encoded data ("data:image/png;base64,<5120 chars>").
[[nodiscard]] JsonValue shorten_base64_for_log(const JsonValue& body);

}  // namespace vorl::llm::providers
