// A session line of either kind, as the first line of a file is read: parsed
// once, tried as a header and then as an entry.
#pragma once

#include <string_view>
#include <variant>

#include "base/json/buffered.hpp"
#include "base/json/error.hpp"
#include "base/json/reader.hpp"
#include "core/session/records/entry.hpp"

namespace vorl::core::session {

using FileEntry = std::variant<SessionHeader, SessionEntry>;

// Malformed JSON fails with the reader's error; a value that reads as
// neither fails with kNoFileEntryVariant (no position); otherwise the header
// when the value reads as one, else the entry.
[[nodiscard]] base::json::Result<FileEntry> read_file_entry(base::json::Reader& reader);
// One whole line; only JSON white space may follow the value.
[[nodiscard]] base::json::Result<FileEntry> parse_session_file_line(std::string_view line);

// The kind in the array form of an envelope: a kind name, or the kind's
// index 0-8 as a non-negative integer.
[[nodiscard]] base::json::Result<EntryKind> entry_type_from_content(
    const base::json::BufferedValue& value);
// An envelope held in a buffered value.
[[nodiscard]] base::json::Result<SessionEntry> read_session_entry_from_content(
    const base::json::BufferedValue& value);

}  // namespace vorl::core::session
