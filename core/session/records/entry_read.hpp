// Reading entry lines: the {"type","data"} envelope from JSON text, the
// record of a known kind from text or from a buffered value.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/json/buffered.hpp"
#include "base/json/error.hpp"
#include "base/json/reader.hpp"
#include "core/session/records/entry.hpp"

namespace vorl::core::session {

// Whether an envelope's "data" came before its "type". Records read the same
// either way but for one form: a thinking level {"High":{}} is taken only
// when the data came first (it was buffered before its kind was known).
enum class DataOrder : std::uint8_t { TypeFirst, DataFirst };

// One envelope at the reader: an object with "type" (a kind name, or an
// object whose only key is one with null) and "data" in either order, other
// keys skipped, either key twice failing; or an array [kind name, record].
// Errors carry the position where reading stopped.
[[nodiscard]] base::json::Result<SessionEntry> read_session_entry(base::json::Reader& reader);
// One whole line; only JSON white space (a final CR included) may follow.
[[nodiscard]] base::json::Result<SessionEntry> parse_session_entry_line(std::string_view line);

// The record of `kind` read straight from the reader.
[[nodiscard]] base::json::Result<SessionEntry> read_entry_data(EntryKind kind,
                                                               base::json::Reader& reader);
// The record of `kind` read from a buffered value; errors carry no position.
[[nodiscard]] base::json::Result<SessionEntry> read_entry_record(
    EntryKind kind, const base::json::BufferedValue& value, DataOrder order);

}  // namespace vorl::core::session
