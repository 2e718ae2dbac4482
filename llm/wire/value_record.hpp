// Reading a record from a parsed JSON value: an object by key, or an array of
// its fields in declared order (extra elements fail).
#pragma once

#include <cstddef>

#include "base/json/record.hpp"
#include "base/json/value.hpp"
#include "llm/json_value.hpp"

namespace vorl::llm::wire {

// on_field(const JsonValue&, std::size_t id) -> Result<void> reads one field.
// Fields not given keep what the caller put there.
template <std::size_t N, class OnField>
[[nodiscard]] base::json::Result<void> record_from_value(const JsonValue& value,
                                                         const base::json::RecordShape<N>& shape,
                                                         OnField&& on_field) {
  if (value.is_object()) {
    for (std::size_t id = 0; id < N; ++id) {
      auto it = value.find(shape.fields[id].name);
      if (it == value.end()) continue;
      if (auto ok = on_field(*it, id); !ok) return ok;
    }
    return {};
  }
  if (value.is_array()) {
    if (value.size() > N) {
      return std::unexpected(base::json::invalid_length(value.size(), "fewer elements in array"));
    }
    for (std::size_t id = 0; id < value.size(); ++id) {
      if (auto ok = on_field(value[id], id); !ok) return ok;
    }
    return {};
  }
  return std::unexpected(
      base::json::invalid_type(base::json::unexpected_of(value), shape.expected));
}

}  // namespace vorl::llm::wire
