// Reading one parsed line as a header or an entry; every record reader works
// on the one buffered value, so the text is parsed once.
#include "core/session/records/file_line.hpp"

#include "base/json/record.hpp"
#include "base/try.hpp"
#include "core/session/records/entry_read.hpp"
#include "core/session/records/record_names.hpp"
#include "core/session/records/session_header.hpp"

namespace vorl::core::session {
namespace {

using base::json::BufferedValue;
using base::json::Result;
using Kind = BufferedValue::Kind;

// Turns one line of JSON into a header or an entry. The line is buffered as one value, tried as a
// header and then as an entry envelope, which may be an object or a two-item array. Either
// envelope form settles the kind first, since the kind selects the reader for the data.
constexpr std::string_view kKindExpected = "variant identifier";

// A kind name, or {"Name":null} in the object form of an envelope.
Result<EntryKind> envelope_kind(const BufferedValue& value) {
  return base::json::read_unit_variant(value, identify_session_entry_kind);
}

Result<SessionEntry> envelope_from_members(const BufferedValue::Object& members) {
  std::optional<EntryKind> kind;
  // Points into members, which outlives the loop, so data can wait in place until its kind is
  // known.
  const BufferedValue* pending_data = nullptr;
  std::optional<SessionEntry> entry;
  for (const auto& [key, value] : members) {
    if (key == "type") {
      if (kind) return std::unexpected(base::json::duplicate_field("type"));
      kind = VORL_TRY(envelope_kind(value));
      // Data came first and can be read only now; DataFirst tells the field readers so.
      if (pending_data) entry = VORL_TRY(read_entry_record(*kind, *pending_data, DataOrder::DataFirst));
    } else if (key == "data") {
      // Data already read shows in entry, data still waiting shows in pending_data. Testing both
      // catches a repeat whether the keys run type, data, data or data, data, type.
      if (entry || pending_data) return std::unexpected(base::json::duplicate_field("data"));
      if (kind)
        entry = VORL_TRY(read_entry_record(*kind, value, DataOrder::TypeFirst));
      else
        pending_data = &value;
    }
  }
  // With both keys absent, type is the one reported.
  if (!kind) return std::unexpected(base::json::missing_field("type"));
  if (!entry) return std::unexpected(base::json::missing_field("data"));
  return std::move(*entry);
}

Result<SessionEntry> envelope_from_items(const BufferedValue::Array& items) {
  if (items.size() != 2)
    return std::unexpected(base::json::invalid_length(items.size(), kSessionEntryRecord));
  // Unlike the object form, this one also takes the kind as an index, so [0, {...}] selects the
  // first kind.
  const EntryKind kind = VORL_TRY(entry_type_from_content(items[0]));
  return read_entry_record(kind, items[1], DataOrder::TypeFirst);
}

}  // namespace

Result<EntryKind> entry_type_from_content(const BufferedValue& value) {
  if (value.kind() == Kind::String) return identify_session_entry_kind(value.as_string());
  if (value.kind() == Kind::Unsigned) {
    // The bound must be tested before the cast: 8 is the last kind, and 9 would give an EntryKind
    // that names none.
    if (value.as_unsigned() < kEntryKindCount) return static_cast<EntryKind>(value.as_unsigned());
    return std::unexpected(
        base::json::invalid_value(value.unexpected(), "variant index 0 <= i < 9"));
  }
  return std::unexpected(base::json::invalid_type(value.unexpected(), kKindExpected));
}

Result<SessionEntry> read_session_entry_from_content(const BufferedValue& value) {
  switch (value.kind()) {
    case Kind::Object: return envelope_from_members(value.members());
    case Kind::Array: return envelope_from_items(value.items());
    default: return std::unexpected(base::json::invalid_type(value.unexpected(), kSessionEntryRecord));
  }
}

Result<FileEntry> read_file_entry(base::json::Reader& reader) {
  const BufferedValue value = VORL_TRY(base::json::read_buffered_value(reader));
  // A failed attempt is not an error yet, because value is unchanged and can still be read as an
  // entry. The reasons for both failures are dropped.
  if (auto header = read_session_header_from_content(value)) return FileEntry(std::move(*header));
  if (auto entry = read_session_entry_from_content(value)) return FileEntry(std::move(*entry));
  return std::unexpected(base::json::Error(std::string(kNoFileEntryVariant)));
}

Result<FileEntry> parse_session_file_line(std::string_view line) {
  return base::json::parse_text(line, [](base::json::Reader& r) { return read_file_entry(r); });
}

}  // namespace vorl::core::session
