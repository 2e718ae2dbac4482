// Field readers shared by the wire records: texts, counts, optional values and
// generic JSON values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/error.hpp"
#include "base/json/reader.hpp"
#include "llm/json_value.hpp"

namespace vorl::llm::wire {

using base::json::Reader;

// Optional forms read null as nothing.
[[nodiscard]] JsonResult<void> read_text(Reader& reader, std::string& out);
[[nodiscard]] JsonResult<void> read_optional_text(Reader& reader, std::optional<std::string>& out);
// A text that comes in pieces, joined by the caller (Reader::read_piece).
[[nodiscard]] JsonResult<void> read_piece(Reader& reader, std::string& out);
[[nodiscard]] JsonResult<void> read_optional_piece(Reader& reader, std::optional<std::string>& out);
[[nodiscard]] JsonResult<void> read_count(Reader& reader, std::uint32_t& out);
[[nodiscard]] JsonResult<void> read_count(Reader& reader, std::uint64_t& out);
[[nodiscard]] JsonResult<void> read_value(Reader& reader, JsonValue& out);
[[nodiscard]] JsonResult<void> read_optional_value(Reader& reader, std::optional<JsonValue>& out);

// Reads into a field whose reader has the form read(Reader&) -> JsonResult<T>.
template <class T, class ReadFn>
[[nodiscard]] JsonResult<void> read_into(Reader& reader, T& out, ReadFn&& read) {
  auto value = read(reader);
  if (!value) return std::unexpected(std::move(value).error());
  out = std::move(*value);
  return {};
}

// The same for an optional field: null gives nothing.
template <class T, class ReadFn>
[[nodiscard]] JsonResult<void> read_optional_into(Reader& reader, std::optional<T>& out,
                                                  ReadFn&& read) {
  auto is_null = reader.read_null_if_present();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  if (*is_null) {
    out.reset();
    return {};
  }
  auto value = read(reader);
  if (!value) return std::unexpected(std::move(value).error());
  out = std::move(*value);
  return {};
}

}  // namespace vorl::llm::wire
