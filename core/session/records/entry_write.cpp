// The entry envelope written around the kind's record.
#include "core/session/records/entry_write.hpp"

#include "core/session/records/internal/field_io.hpp"

namespace vorl::core::session {

// Writes an entry as an object whose type names the kind and whose data is the record held in the
// entry's variant. The two string functions each build a writer, run one or many entries through
// this function and take the finished text.
void write_session_entry(base::json::Writer& writer, const SessionEntry& entry) {
  writer.begin_object();
  writer.key("type");
  writer.string(entry_kind_name(entry.kind()));
  writer.key("data");
  // The type of the alternative held selects the write_value overload.
  std::visit([&](const auto& record) { internal::write_value(writer, record); }, entry.value);
  writer.end_object();
}

std::string write_session_entry_json(const SessionEntry& entry, base::json::Style style) {
  base::json::Writer writer(style);
  write_session_entry(writer, entry);
  return writer.take();
}

std::string write_session_entries_pretty(std::span<const SessionEntry> entries) {
  base::json::Writer writer(base::json::Style::Pretty);
  writer.begin_array();
  for (const SessionEntry& entry : entries) write_session_entry(writer, entry);
  writer.end_array();
  return writer.take();
}

}  // namespace vorl::core::session
