// Generic JSON values (nlohmann) read by the strict reader and written by our
// writer: exact errors, nesting budget, number kinds, never-throwing output.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json/error.hpp"
#include "base/json/reader.hpp"
#include "base/json/writer.hpp"

namespace vorl::base::json {

class BufferedValue;

// One whole text into a value; only whitespace may follow. Objects keep keys
// in ascending byte order; a repeated key keeps its last value. Numbers keep
// their kind: number_unsigned, number_integer (negative only), number_float.
[[nodiscard]] Result<nlohmann::json> parse_json_value(std::string_view text);
// The same with members in text order (a repeated key keeps its first place
// and its last value).
[[nodiscard]] Result<nlohmann::ordered_json> parse_ordered_json_value(std::string_view text);

// One value from a reader (e.g. a record's free-form field).
[[nodiscard]] Result<nlohmann::json> read_json_value(Reader& reader);
[[nodiscard]] Result<nlohmann::ordered_json> read_ordered_json_value(Reader& reader);

// A buffered value as a generic value: number kinds kept, a repeated key
// keeps its last value.
[[nodiscard]] nlohmann::json to_json_value(const BufferedValue& value);

// Writes a value: members in the value's own order (sorted for json, insertion
// order for ordered_json); binary values are written as arrays of bytes.
void write_value(Writer& writer, const nlohmann::json& value);
void write_value(Writer& writer, const nlohmann::ordered_json& value);

[[nodiscard]] std::string to_json_text(const nlohmann::json& value, Style style = Style::Compact);
[[nodiscard]] std::string to_json_text(const nlohmann::ordered_json& value,
                                       Style style = Style::Compact);

// The value as the invalid-type texts describe it (views into the value).
[[nodiscard]] Unexpected unexpected_of(const nlohmann::json& value) noexcept;
[[nodiscard]] Unexpected unexpected_of(const nlohmann::ordered_json& value) noexcept;

}  // namespace vorl::base::json
