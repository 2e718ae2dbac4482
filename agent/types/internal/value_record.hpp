// Reading a record from a buffered object (by exact key) or array (by
// position), with the duplicate, missing-field and length rules of the
// JSON reader.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/json/buffered.hpp"
#include "base/json/error.hpp"
#include "base/json/record.hpp"

namespace vorl::agent::internal {

using base::json::BufferedValue;
using base::json::Field;
using base::json::Presence;

// on_field(const BufferedValue&, std::size_t id) -> Result<void>.
template <class OnField>
[[nodiscard]] base::json::Result<void> record_from_members(
    std::span<const BufferedValue::Member> members, std::span<const Field> fields,
    OnField&& on_field) {
  base::json::FieldMask seen;
  for (const auto& [key, value] : members) {
    std::size_t id = 0;
    while (id < fields.size() && fields[id].name != key) ++id;
    if (id == fields.size()) continue;
    if (seen[id]) return std::unexpected(base::json::duplicate_field(fields[id].name));
    if (auto ok = on_field(value, id); !ok) return ok;
    seen.set(id);
  }
  for (std::size_t id = 0; id < fields.size(); ++id)
    if (!seen[id] && fields[id].presence == Presence::Required)
      return std::unexpected(base::json::missing_field(fields[id].name));
  return {};
}

// Every field must be given, optional ones too (null where null is allowed).
// Too few values: "invalid length {n}, expected {count_text}"; too many:
// "invalid length {n}, expected {fields} elements in sequence".
[[nodiscard]] base::json::Result<void> check_positional_count(std::size_t found,
                                                              std::size_t fields,
                                                              std::string_view count_text);

template <class OnField>
[[nodiscard]] base::json::Result<void> record_from_items(std::span<const BufferedValue> items,
                                                         std::span<const Field> fields,
                                                         std::string_view count_text,
                                                         OnField&& on_field) {
  if (auto ok = check_positional_count(items.size(), fields.size(), count_text); !ok) return ok;
  for (std::size_t id = 0; id < fields.size(); ++id)
    if (auto ok = on_field(items[id], id); !ok) return ok;
  return {};
}

}  // namespace vorl::agent::internal
