// From an entry kind to its record type: one reader per kind and source,
// made from the variant's alternatives so kinds and records cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <variant>

#include "core/session/records/internal/field_io.hpp"

namespace vorl::core::session::internal {

template <std::size_t I>
using EntryRecord = std::variant_alternative_t<I, SessionEntry::Value>;

template <class Record>
Result<SessionEntry> read_text_entry(Reader& reader) {
  Record record{};
  VORL_TRY(read_value(reader, record));
  return SessionEntry(std::move(record));
}

template <class Record>
Result<SessionEntry> read_buffered_entry(const BufferedValue& value, DataOrder order) {
  Record record{};
  VORL_TRY(read_value(value, order, record));
  return SessionEntry(std::move(record));
}

inline constexpr auto kTextEntryReaders = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<Result<SessionEntry> (*)(Reader&), sizeof...(I)>{
      &read_text_entry<EntryRecord<I>>...};
}(std::make_index_sequence<kEntryKindCount>{});

inline constexpr auto kBufferedEntryReaders = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<Result<SessionEntry> (*)(const BufferedValue&, DataOrder), sizeof...(I)>{
      &read_buffered_entry<EntryRecord<I>>...};
}(std::make_index_sequence<kEntryKindCount>{});

}  // namespace vorl::core::session::internal
