// Reads a record from a JSON value by a table of its fields: the object form
// by exact key (undeclared keys passed over) or the array form by declared
// order; the first missing required key in declared order is the one reported.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/commands/value_readers.hpp"
#include "base/json/error.hpp"

namespace vorl::app::commands {

// A table may use any field type with these three members and `Record`.
template <typename R>
struct RecordField {
  using Record = R;
  std::string_view key;
  bool required;
  // Stores a present, non-null value (null is a value only for required fields).
  base::json::Result<void> (*store)(const nlohmann::json& value, R& record);
};

// `expected` names the record in errors ("struct ProxyConfig").
template <typename Field, std::size_t N>
base::json::Result<typename Field::Record> read_record_value(const nlohmann::json& value, std::string_view expected,
                                                             const std::array<Field, N>& fields) {
  namespace json = base::json;
  typename Field::Record record{};
  if (value.is_array()) {
    if (value.size() != N) {
      return std::unexpected(json::invalid_length(value.size(), json::with_elements(expected, N)));
    }
    for (std::size_t i = 0; i < N; ++i) {
      const auto& element = value[i];
      if (!fields[i].required && element.is_null()) continue;
      if (auto stored = fields[i].store(element, record); !stored) return std::unexpected(stored.error());
    }
    return record;
  }
  if (!value.is_object()) return std::unexpected(json::invalid_type(unexpected_of(value), expected));
  std::array<bool, N> present{};
  for (std::size_t i = 0; i < N; ++i) {
    auto found = value.find(fields[i].key);
    if (found == value.end()) continue;
    present[i] = true;
    if (!fields[i].required && found->is_null()) continue;
    if (auto stored = fields[i].store(*found, record); !stored) return std::unexpected(stored.error());
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].required && !present[i]) return std::unexpected(json::missing_field(fields[i].key));
  }
  return record;
}

// A field store from a value reader and a member pointer (plain or optional).
template <auto Member, auto Read>
base::json::Result<void> store_field(const nlohmann::json& value, auto& record) {
  auto read = Read(value);
  if (!read) return std::unexpected(std::move(read).error());
  record.*Member = std::move(*read);
  return {};
}

}  // namespace vorl::app::commands
