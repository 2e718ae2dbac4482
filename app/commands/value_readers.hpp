// Typed readers of single JSON values, with the JSON reader's reason texts
// ("invalid type: integer `5`, expected a string"). Shared by the argument
// readers and the record readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json/error.hpp"

namespace vorl::app::commands {

template <typename T>
using ValueReader = base::json::Result<T> (*)(const nlohmann::json&);

// How an invalid-type text names a value.
[[nodiscard]] base::json::Unexpected unexpected_of(const nlohmann::json& value) noexcept;

[[nodiscard]] base::json::Result<std::string> text_value(const nlohmann::json& value);
[[nodiscard]] base::json::Result<bool> flag_value(const nlohmann::json& value);
// Any number; fractions allowed.
[[nodiscard]] base::json::Result<double> number_value(const nlohmann::json& value);
// Whole numbers only: 1080.0 is refused like 1080.5.
[[nodiscard]] base::json::Result<std::uint16_t> small_count_value(const nlohmann::json& value);
[[nodiscard]] base::json::Result<std::uint32_t> count_value(const nlohmann::json& value);
// A whole number from -2147483648 to 2147483647.
[[nodiscard]] base::json::Result<std::int32_t> integer_value(const nlohmann::json& value);
[[nodiscard]] base::json::Result<std::uint64_t> size_value(const nlohmann::json& value);
[[nodiscard]] base::json::Result<std::vector<std::string>> text_list_value(
    const nlohmann::json& value);

// A JSON array read element by element; the first failing element refuses it.
template <typename T>
base::json::Result<std::vector<T>> list_value(const nlohmann::json& value, ValueReader<T> read) {
  if (!value.is_array()) return std::unexpected(base::json::invalid_type(unexpected_of(value), "a sequence"));
  std::vector<T> items;
  items.reserve(value.size());
  for (const auto& element : value) {
    auto item = read(element);
    if (!item) return std::unexpected(std::move(item).error());
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace vorl::app::commands
