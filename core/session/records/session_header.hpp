// The header line of a session file: its compact JSON form and its reader.
#pragma once

#include <string>
#include <string_view>

#include "base/json/buffered.hpp"
#include "base/json/error.hpp"
#include "base/json/reader.hpp"
#include "core/session/records/entry.hpp"

namespace vorl::core::session {

// Every header line begins with these bytes; the writer guarantees it.
inline constexpr std::string_view kHeaderLinePrefix = R"({"type":"session")";

// `{"type":…,"version":…,"id":…,"timestamp":…,"cwd":…}` plus `parentSession`
// only when present; no line feed.
[[nodiscard]] std::string write_session_header_json(const SessionHeader& header);

// The header at the reader: an object (keys exact, any order, unknown keys
// skipped, none twice, `parentSession` null or missing giving none) or an
// array of all six values.
[[nodiscard]] base::json::Result<SessionHeader> read_session_header(base::json::Reader& reader);
// One whole line; only JSON white space may follow the value.
[[nodiscard]] base::json::Result<SessionHeader> parse_session_header_line(std::string_view line);
// The same rules applied to a value parsed beforehand; errors carry no position.
[[nodiscard]] base::json::Result<SessionHeader> read_session_header_from_content(
    const base::json::BufferedValue& value);

}  // namespace vorl::core::session
