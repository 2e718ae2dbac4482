// Writing entries: the {"type","data"} envelope, compact for session-file
// lines, pretty for the saved list of all entries.
#pragma once

#include <span>
#include <string>

#include "base/json/writer.hpp"
#include "core/session/records/entry.hpp"

namespace vorl::core::session {

// {"type":"<kind>","data":{id, parent_id (null for the root), timestamp,
// the kind's fields}}; absent optional fields other than parent_id are left
// out. No line feed.
[[nodiscard]] std::string write_session_entry_json(
    const SessionEntry& entry, base::json::Style style = base::json::Style::Compact);
// The envelope as the next value of `writer`, in the writer's style.
void write_session_entry(base::json::Writer& writer, const SessionEntry& entry);
// The entries as one pretty JSON array of envelopes, in the order given;
// "[]" when there are none.
[[nodiscard]] std::string write_session_entries_pretty(std::span<const SessionEntry> entries);

}  // namespace vorl::core::session
