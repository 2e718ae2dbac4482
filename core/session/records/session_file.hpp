// Session files as lines: the header and entry lines as written (LF only),
// and the two passes that read a file back (CR LF accepted).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/records/entry.hpp"

namespace vorl::core::session {

// The record's compact JSON followed by one line feed.
[[nodiscard]] std::string session_header_line(const SessionHeader& header);
[[nodiscard]] std::string session_entry_line(const SessionEntry& entry);

// Whether the entry pass takes a line for a header line: it begins with
// kHeaderLinePrefix (as every written header does) or reads as a header. A
// line that merely holds the text "type":"session" somewhere inside is not
// one, so an entry carrying those words is kept.
[[nodiscard]] bool is_header_line(std::string_view line);

// The header from the first line of a file: none when the line is blank,
// holds an entry or does not read. Later lines are never the header.
[[nodiscard]] std::optional<SessionHeader> header_of_first_line(std::string_view first_line);

// Every entry of a file in file order: lines trimmed of white space, blank
// and header lines skipped, lines that do not read dropped without a word.
[[nodiscard]] std::vector<SessionEntry> read_entry_lines(std::string_view file_text);

}  // namespace vorl::core::session
