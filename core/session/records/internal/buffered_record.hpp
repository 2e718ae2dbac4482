// Reading a record from a buffered value, by exact key (object) or by
// position (array), with the JSON reader's duplicate, missing-field and
// length rules, so a buffered record accepts what the text reader accepts.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/json/buffered.hpp"
#include "base/json/error.hpp"
#include "base/json/record.hpp"

namespace vorl::core::session::internal {

struct BufferedFieldCallback {
  void* context;
  base::json::Result<void> (*call)(void* context, const base::json::BufferedValue& value,
                                   std::size_t id);
};

// Object: unlisted keys skipped, a listed key twice is "duplicate field",
// then the first absent Required field is "missing field". Array: values in
// field order; ending early is an invalid length unless every field left is
// Defaulted; surplus values are an invalid length naming the field count.
// Anything else is an invalid type naming `expected`.
[[nodiscard]] base::json::Result<void> read_buffered_record(
    const base::json::BufferedValue& value, std::string_view expected,
    std::span<const base::json::Field> fields, BufferedFieldCallback on_field);

// on_field(const BufferedValue&, std::size_t id) -> Result<void>.
template <class OnField>
[[nodiscard]] base::json::Result<void> read_buffered_record(
    const base::json::BufferedValue& value, std::string_view expected,
    std::span<const base::json::Field> fields, OnField&& on_field) {
  BufferedFieldCallback cb{
      &on_field,
      [](void* ctx, const base::json::BufferedValue& v, std::size_t id) -> base::json::Result<void> {
        return (*static_cast<std::remove_reference_t<OnField>*>(ctx))(v, id);
      }};
  return read_buffered_record(value, expected, fields, cb);
}

}  // namespace vorl::core::session::internal
