// The object and array forms of a record held in a buffered value.
#include "core/session/records/internal/buffered_record.hpp"

#include <fmt/format.h>

#include "base/try.hpp"

namespace vorl::core::session::internal {
namespace {

using base::json::BufferedValue;
using base::json::Field;
using base::json::FieldMask;
using base::json::Presence;
using base::json::Result;

// Reads a record by matching each buffered value to an index in fields and handing both to the
// callback, which does the storing. Objects match by key and arrays by position. The first error
// ends the read, and callbacks that ran before it are not undone, so a caller should fill a
// temporary record.
Result<void> read_members(const BufferedValue::Object& members, std::span<const Field> fields,
                          BufferedFieldCallback on_field) {
  FieldMask seen;
  for (const auto& [key, value] : members) {
    std::size_t id = 0;
    while (id < fields.size() && fields[id].name != key) ++id;
    if (id == fields.size()) continue;
    // Tested before the callback, so a repeated key cannot overwrite the value already stored.
    if (seen[id]) return std::unexpected(base::json::duplicate_field(fields[id].name));
    VORL_TRY(on_field.call(on_field.context, value, id));
    seen.set(id);
  }
  // Runs after every member has been read, so a bad value or a duplicate is reported ahead of a
  // missing field. Other absent fields get no callback and keep their initial value.
  for (std::size_t id = 0; id < fields.size(); ++id)
    if (!seen[id] && fields[id].presence == Presence::Required)
      return std::unexpected(base::json::missing_field(fields[id].name));
  return {};
}

Result<void> read_items(const BufferedValue::Array& items, std::string_view expected,
                        std::span<const Field> fields, BufferedFieldCallback on_field) {
  if (items.size() > fields.size())
    return std::unexpected(base::json::invalid_length(
        items.size(), fmt::format("{} elements in sequence", fields.size())));
  // The error carries the first position that cannot be left out: with one item and three fields,
  // where field 1 is Defaulted and field 2 is not, it reports 2.
  for (std::size_t id = items.size(); id < fields.size(); ++id)
    if (fields[id].presence != Presence::Defaulted)
      return std::unexpected(
          base::json::invalid_length(id, base::json::with_elements(expected, fields.size())));
  for (std::size_t id = 0; id < items.size(); ++id)
    VORL_TRY(on_field.call(on_field.context, items[id], id));
  return {};
}

}  // namespace

Result<void> read_buffered_record(const BufferedValue& value, std::string_view expected,
                                  std::span<const Field> fields, BufferedFieldCallback on_field) {
  switch (value.kind()) {
    case BufferedValue::Kind::Object: return read_members(value.members(), fields, on_field);
    case BufferedValue::Kind::Array: return read_items(value.items(), expected, fields, on_field);
    default: return std::unexpected(base::json::invalid_type(value.unexpected(), expected));
  }
}

}  // namespace vorl::core::session::internal
