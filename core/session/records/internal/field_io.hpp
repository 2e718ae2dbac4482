// Reading and writing the value of one record field, chosen by the field's
// C++ type: from JSON text, from a buffered value, and into a JSON writer.
// The record loops of all three reading routes call these, so a value rule
// is written once per source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/types/agent_message.hpp"
#include "base/json/buffered.hpp"
#include "base/json/error.hpp"
#include "base/json/reader.hpp"
#include "base/json/record.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"
#include "base/try.hpp"
#include "core/session/records/entry.hpp"
#include "core/session/records/entry_read.hpp"
#include "core/session/records/internal/buffered_record.hpp"
#include "core/session/records/internal/record_traits.hpp"

namespace vorl::core::session::internal {

using base::json::BufferedValue;
using base::json::Reader;
using base::json::Result;
using base::json::Writer;

// From JSON text: the reader stands before the value and is left after it.
Result<void> read_value(Reader& reader, std::string& out);
Result<void> read_value(Reader& reader, std::uint32_t& out);
Result<void> read_value(Reader& reader, std::uint64_t& out);
Result<void> read_value(Reader& reader, bool& out);
Result<void> read_value(Reader& reader, Timestamp& out);
Result<void> read_value(Reader& reader, std::vector<std::string>& out);
Result<void> read_value(Reader& reader, llm::JsonValue& out);
Result<void> read_value(Reader& reader, agent::AgentMessage& out);
Result<void> read_value(Reader& reader, agent::CustomMessageContent& out);
Result<void> read_value(Reader& reader, llm::ThinkingLevel& out);

// From a buffered value; `order` tells whether the record's "data" came
// before its "type", which decides one thinking-level form.
Result<void> read_value(const BufferedValue& value, DataOrder order, std::string& out);
Result<void> read_value(const BufferedValue& value, DataOrder order, std::uint32_t& out);
Result<void> read_value(const BufferedValue& value, DataOrder order, std::uint64_t& out);
Result<void> read_value(const BufferedValue& value, DataOrder order, bool& out);
Result<void> read_value(const BufferedValue& value, DataOrder order, Timestamp& out);
Result<void> read_value(const BufferedValue& value, DataOrder order, std::vector<std::string>& out);
Result<void> read_value(const BufferedValue& value, DataOrder order, llm::JsonValue& out);
Result<void> read_value(const BufferedValue& value, DataOrder order, agent::AgentMessage& out);
Result<void> read_value(const BufferedValue& value, DataOrder order,
                        agent::CustomMessageContent& out);
Result<void> read_value(const BufferedValue& value, DataOrder order, llm::ThinkingLevel& out);

void write_value(Writer& writer, const std::string& value);
void write_value(Writer& writer, std::uint32_t value);
void write_value(Writer& writer, std::uint64_t value);
void write_value(Writer& writer, bool value);
void write_value(Writer& writer, const Timestamp& value);
void write_value(Writer& writer, const std::vector<std::string>& value);
// Free-form values are written by the base writer itself. Declaring a
// forwarding overload of the same signature here would make every call whose
// arguments bring base::json in by argument lookup ambiguous.
using base::json::write_value;
void write_value(Writer& writer, const agent::AgentMessage& value);
void write_value(Writer& writer, const agent::CustomMessageContent& value);
void write_value(Writer& writer, llm::ThinkingLevel value);

// Nested records and optional values.
template <SessionRecord Record>
Result<void> read_value(Reader& reader, Record& out);
template <SessionRecord Record>
Result<void> read_value(const BufferedValue& value, DataOrder order, Record& out);
template <SessionRecord Record>
void write_value(Writer& writer, const Record& record);

// Null, or a missing key, gives none.
template <class T>
Result<void> read_value(Reader& reader, std::optional<T>& out) {
  return base::json::read_optional(reader, out, [](Reader& r, T& value) { return read_value(r, value); });
}

template <class T>
Result<void> read_value(const BufferedValue& value, DataOrder order, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  T read{};
  VORL_TRY(read_value(value, order, read));
  out = std::move(read);
  return {};
}

// The whole record from JSON text, as an object or an array of its values.
template <SessionRecord Record>
Result<void> read_value(Reader& reader, Record& out) {
  using Traits = RecordTraits<Record>;
  Record record{};
  auto members = Traits::members(record);
  VORL_TRY(base::json::read_record(reader, Traits::shape, [&](Reader& r, std::size_t id) {
    return with_member(members, id, [&](auto& member) { return read_value(r, member); });
  }));
  out = std::move(record);
  return {};
}

template <SessionRecord Record>
Result<void> read_value(const BufferedValue& value, DataOrder order, Record& out) {
  using Traits = RecordTraits<Record>;
  Record record{};
  auto members = Traits::members(record);
  VORL_TRY(read_buffered_record(
      value, Traits::shape.expected, Traits::shape.fields,
      [&](const BufferedValue& field, std::size_t id) {
        return with_member(members, id, [&](auto& member) { return read_value(field, order, member); });
      }));
  out = std::move(record);
  return {};
}

// An absent optional value is left out, except the parent id, which every
// entry writes (as null for the root) so a line always names its place in the tree.
template <class T>
void write_member(Writer& writer, std::string_view key, const T& value) {
  if constexpr (requires { value.has_value(); *value; }) {
    if (!value) {
      if (key == kParentId.name) {
        writer.key(key);
        writer.null();
      }
      return;
    }
    writer.key(key);
    write_value(writer, *value);
  } else {
    writer.key(key);
    write_value(writer, value);
  }
}

template <SessionRecord Record>
void write_value(Writer& writer, const Record& record) {
  using Traits = RecordTraits<Record>;
  auto members = Traits::members(record);
  writer.begin_object();
  for_each_member(members, [&](std::size_t id, const auto& member) {
    write_member(writer, Traits::shape.fields[id].name, member);
  });
  writer.end_object();
}

}  // namespace vorl::core::session::internal
