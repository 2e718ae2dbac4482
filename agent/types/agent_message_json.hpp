// The JSON form of agent messages: one object, "role" first with the kind's
// tag, then every field of the kind in order (absent values as null). Compact
// in session-file lines, pretty in a saved "session.json".
#pragma once

#include <string>
#include <string_view>

#include "agent/types/agent_message.hpp"
#include "base/json/buffered.hpp"
#include "base/json/error.hpp"
#include "base/json/reader.hpp"
#include "base/json/writer.hpp"

namespace vorl::agent {

// Write the message as the next value of `writer` (after a key, in an array
// or alone); the two differ only in the writer style they are given. Writing
// never fails; invalid UTF-8 in a text comes out as U+FFFD.
void write_agent_message_compact(base::json::Writer& writer, const AgentMessage& message);
void write_agent_message_pretty(base::json::Writer& writer, const AgentMessage& message);
[[nodiscard]] std::string agent_message_to_json(
    const AgentMessage& message, base::json::Style style = base::json::Style::Compact);

// Reads the value at the reader (an object with "role" anywhere, or an array
// [tag, fields...]); the tag must be one of the accepted names as a string.
// Errors carry the position where reading stopped; on success the reader
// stands after the value.
[[nodiscard]] base::json::Result<AgentMessage> read_agent_message(base::json::Reader& reader);
// The same from a value parsed beforehand; also takes the kind's number 0-6
// as the tag. Errors carry no position.
[[nodiscard]] base::json::Result<AgentMessage> read_agent_message_from_content(
    const base::json::BufferedValue& value);
// One whole text; only white space may follow the message.
[[nodiscard]] base::json::Result<AgentMessage> parse_agent_message(std::string_view text);

}  // namespace vorl::agent
