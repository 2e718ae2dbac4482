// The words of the error a service writes into its stream in place of the
// next event, {"error":{"message":"...","type":"..."}}, which both protocols
// send.
#pragma once

#include <optional>
#include <string>

#include "base/json/reader.hpp"
#include "llm/json_value.hpp"

namespace vorl::llm::wire {

// Reads the value of an "error" key: its "message" text, else its "type"
// text; nothing when the value is no object or holds neither as a text. A
// member of another form is passed over without complaint: the words are all
// that is wanted. Fails only on malformed JSON.
[[nodiscard]] JsonResult<std::optional<std::string>> read_error_words(base::json::Reader& reader);

}  // namespace vorl::llm::wire
