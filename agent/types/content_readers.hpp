// Readers of single values inside agent messages and session records that
// were parsed beforehand into a buffered value. Failures are the JSON
// reader's texts without position; nothing is converted between kinds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/buffered.hpp"
#include "base/json/error.hpp"
#include "llm/json_value.hpp"
#include "llm/timestamp.hpp"

namespace vorl::agent {

using base::json::BufferedValue;
template <class T>
using ReadResult = base::json::Result<T>;

// A JSON string; anything else, null included: "invalid type: {}, expected a string".
[[nodiscard]] ReadResult<std::string> content_to_string(const BufferedValue& value);
// Null gives none, else as content_to_string.
[[nodiscard]] ReadResult<std::optional<std::string>> content_to_optional_string(
    const BufferedValue& value);
// true or false only ("a boolean").
[[nodiscard]] ReadResult<bool> content_to_bool(const BufferedValue& value);
[[nodiscard]] ReadResult<std::optional<bool>> content_to_optional_bool(const BufferedValue& value);
// A non-negative integer; a negative one fails as an invalid value, any other
// value as an invalid type, both naming `expected`.
[[nodiscard]] ReadResult<std::uint64_t> content_to_u64(const BufferedValue& value,
                                                       std::string_view expected = "u64");
// The exit code of a bash execution: an integer in the signed 32-bit range
// ("invalid value: ..., expected i32" outside it); 1.0 or "0" is an invalid type.
[[nodiscard]] ReadResult<std::int32_t> read_i32_from_content(const BufferedValue& value);
// An RFC 3339 date-time text converted to UTC; a parse failure carries the
// date parser's text ("premature end of input", ...).
[[nodiscard]] ReadResult<llm::Timestamp> content_to_timestamp(const BufferedValue& value);
// Null gives none; anything else as a generic JSON value
// (base::json::to_json_value).
[[nodiscard]] std::optional<llm::JsonValue> content_to_optional_value(const BufferedValue& value);
// An array of strings ("a sequence" for anything else).
[[nodiscard]] ReadResult<std::vector<std::string>> content_to_string_vec(
    const BufferedValue& value);

}  // namespace vorl::agent
