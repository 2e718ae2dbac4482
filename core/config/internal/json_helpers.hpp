// Small reading and writing steps shared by the settings and catalogue records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/reader.hpp"
#include "base/json/record.hpp"

namespace vorl::core::config::internal {

// Field presence for settings records: every key may be absent.
inline constexpr base::json::Presence kDefaulted = base::json::Presence::Defaulted;

// Reads optional and list values from a JSON reader for the records. The optional readers keep two
// outcomes apart: a JSON null is a successful empty optional, while a malformed value is an error
// passed to the caller.
[[nodiscard]] inline base::json::Result<std::optional<std::string>> read_optional_string(
    base::json::Reader& r) {
  auto is_null = r.read_null_if_present();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  if (*is_null) return std::optional<std::string>();
  auto text = r.read_string();
  if (!text) return std::unexpected(std::move(text).error());
  return std::optional<std::string>(std::move(*text));
}

// The outer result tells whether reading worked, the inner optional whether a number was there:
// null gives an empty optional, 0 gives an optional holding 0.
[[nodiscard]] inline base::json::Result<std::optional<std::uint32_t>> read_optional_u32(
    base::json::Reader& r) {
  auto is_null = r.read_null_if_present();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  if (*is_null) return std::optional<std::uint32_t>();
  auto value = r.read_u32();
  if (!value) return std::unexpected(std::move(value).error());
  return std::optional<std::uint32_t>(*value);
}

// Elements are read with read_string and not read_optional_string, so the list has no form for an
// empty entry.
[[nodiscard]] inline base::json::Result<std::vector<std::string>> read_string_list(
    base::json::Reader& r) {
  return base::json::read_list<std::string>(r, [](base::json::Reader& e) { return e.read_string(); });
}

using base::json::assign;

}  // namespace vorl::core::config::internal
