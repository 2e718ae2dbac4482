// The entry envelope read from JSON text; a "data" member met before "type"
// is buffered and read once the kind is known.
#include "core/session/records/entry_read.hpp"

#include <optional>

#include "base/try.hpp"
#include "core/session/records/internal/entry_dispatch.hpp"
#include "core/session/records/internal/entry_kinds.hpp"
#include "core/session/records/record_names.hpp"

namespace vorl::core::session {
namespace {

using base::json::BufferedValue;
using base::json::Reader;
using base::json::Result;

// A kind name, or {"Name":null}.
Result<EntryKind> read_kind(Reader& reader) {
  // The index counts spellings, not kinds, so it has to go through the kind table: "label" gives
  // 17, which maps to Label.
  const std::size_t index = VORL_TRY(reader.read_variant(internal::entry_kind_spellings()));
  return internal::entry_kind_of_spelling(index);
}

// What has been seen of one envelope so far, carried from member to member. At most one of
// `pending_data` and `entry` is set between members: data that comes first waits in the former
// until the type turns it into the latter.
struct EnvelopeState {
  std::optional<EntryKind> kind;
  std::optional<BufferedValue> pending_data;  // "data" met before "type"
  std::optional<SessionEntry> entry;
};

Result<void> read_envelope_member(Reader& reader, std::string_view key, EnvelopeState& state) {
  if (key == "type") {
    if (state.kind) return std::unexpected(base::json::duplicate_field("type"));
    state.kind = VORL_TRY(read_kind(reader));
    if (state.pending_data) {
      // Passing DataFirst lets the record reader accept the one form that is valid only for
      // buffered data.
      state.entry = VORL_TRY(read_entry_record(*state.kind, *state.pending_data, DataOrder::DataFirst));
      state.pending_data.reset();
    }
    return {};
  }
  if (key == "data") {
    // Both places must be checked, because the first "data" may still be waiting for its type or
    // may already have become the entry.
    if (state.entry || state.pending_data) return std::unexpected(base::json::duplicate_field("data"));
    if (state.kind)
      state.entry = VORL_TRY(read_entry_data(*state.kind, reader));
    else
      state.pending_data = VORL_TRY(base::json::read_buffered_value(reader));
    return {};
  }
  return base::json::skip_json_field_value(reader);
}

Result<SessionEntry> read_envelope_object(Reader& reader) {
  EnvelopeState state;
  // Running the loop in a lambda brings its early returns to one place, where the object is ended
  // and the error gets its position.
  auto body = [&]() -> Result<void> {
    while (const auto key = VORL_TRY(reader.next_key())) {
      VORL_TRY(read_envelope_member(reader, *key, state));
    }
    return {};
  }();
  // The result of ending the object is dropped here, so the error reported is the one that stopped
  // the body.
  if (!body) {
    (void)reader.end_object();
    return std::unexpected(reader.locate(std::move(body).error()));
  }
  VORL_TRY(reader.end_object());
  // Checked before the entry, so an object with only "data" reports the missing type, although its
  // entry is unset too.
  if (!state.kind) return std::unexpected(reader.locate(base::json::missing_field("type")));
  if (!state.entry) return std::unexpected(reader.locate(base::json::missing_field("data")));
  return std::move(*state.entry);
}

// [kind name, record]; the name must be a plain string here.
Result<SessionEntry> read_envelope_array(Reader& reader) {
  // Reads exactly two elements. The length in each error is the number found: 0 for [] and 1 for
  // ["Label"]. A third element is left for end_array to meet.
  auto body = [&]() -> Result<SessionEntry> {
    if (!VORL_TRY(reader.next_element()))
      return std::unexpected(base::json::invalid_length(0, kSessionEntryRecord));
    const EntryKind kind = VORL_TRY(identify_session_entry_kind(VORL_TRY(reader.read_str())));
    if (!VORL_TRY(reader.next_element()))
      return std::unexpected(base::json::invalid_length(1, kSessionEntryRecord));
    return read_entry_data(kind, reader);
  }();
  if (!body) {
    (void)reader.end_array();
    return std::unexpected(reader.locate(std::move(body).error()));
  }
  VORL_TRY(reader.end_array());
  return body;
}

}  // namespace

Result<SessionEntry> read_session_entry(Reader& reader) {
  const auto form = VORL_TRY(reader.begin_record(kSessionEntryRecord));
  return form == base::json::Container::Object ? read_envelope_object(reader)
                                               : read_envelope_array(reader);
}

Result<SessionEntry> parse_session_entry_line(std::string_view line) {
  return base::json::parse_text(line, [](Reader& reader) { return read_session_entry(reader); });
}

Result<SessionEntry> read_entry_data(EntryKind kind, Reader& reader) {
  // The enum value is the table index, so the reader tables must follow the order of EntryKind.
  return internal::kTextEntryReaders[static_cast<std::size_t>(kind)](reader);
}

Result<SessionEntry> read_entry_record(EntryKind kind, const BufferedValue& value,
                                       DataOrder order) {
  return internal::kBufferedEntryReaders[static_cast<std::size_t>(kind)](value, order);
}

}  // namespace vorl::core::session
