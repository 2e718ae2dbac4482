// Argument readers for command bodies: one per argument kind. Each looks the
// key up in the call's object and fails with the text the page receives,
// "invalid args `{key}` for command `{name}`: {reason}".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command.hpp"
#include "app/commands/value_readers.hpp"

namespace vorl::app::commands {

template <typename T>
using ArgResult = std::expected<T, std::string>;

[[nodiscard]] std::string invalid_args(std::string_view key, std::string_view command,
                                       std::string_view reason);
// The reason for a required key that is absent.
[[nodiscard]] std::string missing_key(std::string_view command, std::string_view key);

// The value under `key`, or nullptr when absent.
[[nodiscard]] const nlohmann::json* find_arg(const CommandInput& in, std::string_view key);

// A required argument read with `read`.
template <typename T>
ArgResult<T> read_arg(const CommandInput& in, std::string_view key, ValueReader<T> read) {
  const nlohmann::json* value = find_arg(in, key);
  if (value == nullptr) return std::unexpected(invalid_args(key, in.name, missing_key(in.name, key)));
  auto result = read(*value);
  if (!result) return std::unexpected(invalid_args(key, in.name, result.error().message()));
  return std::move(*result);
}

// An optional argument: absent or null gives none.
template <typename T>
ArgResult<std::optional<T>> read_optional_arg(const CommandInput& in, std::string_view key,
                                              ValueReader<T> read) {
  const nlohmann::json* value = find_arg(in, key);
  if (value == nullptr || value->is_null()) return std::optional<T>();
  auto result = read(*value);
  if (!result) return std::unexpected(invalid_args(key, in.name, result.error().message()));
  return std::optional<T>(std::move(*result));
}

// A required JSON array, each element read with `read`.
template <typename T>
ArgResult<std::vector<T>> read_list_arg(const CommandInput& in, std::string_view key,
                                        ValueReader<T> read) {
  const nlohmann::json* value = find_arg(in, key);
  if (value == nullptr) return std::unexpected(invalid_args(key, in.name, missing_key(in.name, key)));
  auto result = list_value<T>(*value, read);
  if (!result) return std::unexpected(invalid_args(key, in.name, result.error().message()));
  return std::move(*result);
}

// An optional JSON array: absent or null gives none, [] an empty list.
template <typename T>
ArgResult<std::optional<std::vector<T>>> read_optional_list_arg(const CommandInput& in,
                                                                std::string_view key,
                                                                ValueReader<T> read) {
  const nlohmann::json* value = find_arg(in, key);
  if (value == nullptr || value->is_null()) return std::optional<std::vector<T>>();
  auto result = list_value<T>(*value, read);
  if (!result) return std::unexpected(invalid_args(key, in.name, result.error().message()));
  return std::optional<std::vector<T>>(std::move(*result));
}

// The argument kinds by name.
[[nodiscard]] ArgResult<std::string> read_text(const CommandInput& in, std::string_view key);
[[nodiscard]] ArgResult<std::optional<std::string>> read_optional_text(const CommandInput& in,
                                                                      std::string_view key);
[[nodiscard]] ArgResult<bool> read_flag(const CommandInput& in, std::string_view key);
[[nodiscard]] ArgResult<double> read_number(const CommandInput& in, std::string_view key);
[[nodiscard]] ArgResult<std::optional<double>> read_optional_number(const CommandInput& in,
                                                                   std::string_view key);
[[nodiscard]] ArgResult<std::uint16_t> read_small_count(const CommandInput& in, std::string_view key);
[[nodiscard]] ArgResult<std::uint32_t> read_count(const CommandInput& in, std::string_view key);
[[nodiscard]] ArgResult<std::optional<std::uint32_t>> read_optional_count(const CommandInput& in,
                                                                         std::string_view key);
[[nodiscard]] ArgResult<std::optional<std::uint64_t>> read_optional_size(const CommandInput& in,
                                                                        std::string_view key);
// Any JSON value, null included; only an absent key fails.
[[nodiscard]] ArgResult<nlohmann::json> read_any(const CommandInput& in, std::string_view key);

}  // namespace vorl::app::commands
