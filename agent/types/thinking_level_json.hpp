// The JSON form of a thinking level: its name as a string ("Xhigh", exactly),
// or on read also an object whose single member is the name with null.
#pragma once

#include "base/json/buffered.hpp"
#include "base/json/error.hpp"
#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "llm/enums.hpp"
#include "llm/json_value.hpp"

namespace vorl::agent {

void write_thinking_level_json(base::json::Writer& writer, llm::ThinkingLevel level);
// The name as a JSON string value, for records handed to the front-end.
[[nodiscard]] llm::JsonValue thinking_level_to_value(llm::ThinkingLevel level);
// From text; the object form spends one nesting level.
[[nodiscard]] base::json::Result<llm::ThinkingLevel> read_thinking_level(base::json::Reader& reader);
[[nodiscard]] base::json::Result<llm::ThinkingLevel> thinking_level_from_content(
    const base::json::BufferedValue& value);

}  // namespace vorl::agent
