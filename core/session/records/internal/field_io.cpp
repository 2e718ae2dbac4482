// The value rules of session record fields for each source: JSON text, a
// buffered value, and the writer.
#include "core/session/records/internal/field_io.hpp"

#include "agent/types/agent_message_json.hpp"
#include "agent/types/content_readers.hpp"
#include "agent/types/custom_content_json.hpp"
#include "agent/types/thinking_level_json.hpp"
#include "base/json/value.hpp"
#include "base/rfc3339.hpp"  // format_utc_timestamp

namespace vorl::core::session::internal {
namespace {

// Reads the value whole and applies its buffered rule, for the rules that
// need the value complete before they can choose.
template <class T>
Result<void> read_through_buffer(Reader& reader, T& out) {
  // The reader is past the whole value before the rule is applied. TypeFirst is passed because the
  // text is read straight into its field, with no data waiting for a kind.
  const BufferedValue value = VORL_TRY(base::json::read_buffered_value(reader));
  return read_value(value, DataOrder::TypeFirst, out);
}

}  // namespace

// The text overloads share one pattern: the base or agent reader does the parsing, a failure
// returns at once, and out is assigned only on success.
Result<void> read_value(Reader& reader, std::string& out) {
  out = VORL_TRY(reader.read_string());
  return {};
}

Result<void> read_value(Reader& reader, std::uint32_t& out) {
  out = VORL_TRY(reader.read_u32());
  return {};
}

Result<void> read_value(Reader& reader, std::uint64_t& out) {
  out = VORL_TRY(reader.read_u64());
  return {};
}

Result<void> read_value(Reader& reader, bool& out) {
  out = VORL_TRY(reader.read_bool());
  return {};
}

// One date-time rule for both sources.
Result<void> read_value(Reader& reader, Timestamp& out) { return read_through_buffer(reader, out); }

Result<void> read_value(Reader& reader, std::vector<std::string>& out) {
  // The lambda reads one element, so an element that is not a string fails the whole list.
  out = VORL_TRY(base::json::read_list<std::string>(reader, [](Reader& r) { return r.read_string(); }));
  return {};
}

Result<void> read_value(Reader& reader, llm::JsonValue& out) {
  out = VORL_TRY(base::json::read_json_value(reader));
  return {};
}

Result<void> read_value(Reader& reader, agent::AgentMessage& out) {
  out = VORL_TRY(agent::read_agent_message(reader));
  return {};
}

// Which alternative the content is shows only once the whole value is known.
Result<void> read_value(Reader& reader, agent::CustomMessageContent& out) {
  return read_through_buffer(reader, out);
}

Result<void> read_value(Reader& reader, llm::ThinkingLevel& out) {
  out = VORL_TRY(agent::read_thinking_level(reader));
  return {};
}

// The order is left unnamed because it changes nothing here; of the buffered overloads in this
// group, only the one for thinking levels looks at it.
Result<void> read_value(const BufferedValue& value, DataOrder, std::string& out) {
  out = VORL_TRY(agent::content_to_string(value));
  return {};
}

Result<void> read_value(const BufferedValue& value, DataOrder, std::uint32_t& out) {
  // Read at full width first so that the range can be tested; the name "u32" goes along for the
  // callee's own errors.
  const std::uint64_t wide = VORL_TRY(agent::content_to_u64(value, "u32"));
  // 4294967295 passes and 4294967296 is refused. Without this test the cast below would turn the
  // latter into 0.
  if (wide > UINT32_MAX)
    return std::unexpected(base::json::invalid_value(value.unexpected(), "u32"));
  out = static_cast<std::uint32_t>(wide);
  return {};
}

Result<void> read_value(const BufferedValue& value, DataOrder, std::uint64_t& out) {
  out = VORL_TRY(agent::content_to_u64(value));
  return {};
}

Result<void> read_value(const BufferedValue& value, DataOrder, bool& out) {
  out = VORL_TRY(agent::content_to_bool(value));
  return {};
}

Result<void> read_value(const BufferedValue& value, DataOrder, Timestamp& out) {
  out = VORL_TRY(agent::content_to_timestamp(value));
  return {};
}

Result<void> read_value(const BufferedValue& value, DataOrder, std::vector<std::string>& out) {
  out = VORL_TRY(agent::content_to_string_vec(value));
  return {};
}

Result<void> read_value(const BufferedValue& value, DataOrder, llm::JsonValue& out) {
  // The one buffered overload with no failure path: a free-form field takes whatever value was
  // buffered.
  out = base::json::to_json_value(value);
  return {};
}

Result<void> read_value(const BufferedValue& value, DataOrder, agent::AgentMessage& out) {
  out = VORL_TRY(agent::read_agent_message_from_content(value));
  return {};
}

Result<void> read_value(const BufferedValue& value, DataOrder, agent::CustomMessageContent& out) {
  out = VORL_TRY(agent::read_custom_message_content(value));
  return {};
}

// Under TypeFirst the value goes straight to the general rule at the end. Under DataFirst an
// object with exactly one member is examined first.
Result<void> read_value(const BufferedValue& value, DataOrder order, llm::ThinkingLevel& out) {
  // {"High":{}}: a data value buffered ahead of its kind also takes an empty
  // object for the unit value.
  if (order == DataOrder::DataFirst && value.kind() == BufferedValue::Kind::Object &&
      value.members().size() == 1) {
    // The size test above guarantees that a front member exists.
    const auto& [name, unit] = value.members().front();
    // Only an empty object qualifies. {"High":null} or {"High":{"a":1}} drops through to the
    // general rule, which decides whether to accept it.
    if (unit.kind() == BufferedValue::Kind::Object && unit.members().empty()) {
      // Wraps the key as a buffered value of its own, so {"High":{}} is read by the same rule as
      // the plain name "High".
      out = VORL_TRY(agent::thinking_level_from_content(BufferedValue(name)));
      return {};
    }
  }
  out = VORL_TRY(agent::thinking_level_from_content(value));
  return {};
}

// The write_value overloads emit a value and no key. In a record, write_member writes the key just
// before calling them, so an overload that wrote nothing would leave a key without its value.
void write_value(Writer& writer, const std::string& value) { writer.string(value); }
void write_value(Writer& writer, std::uint32_t value) { writer.unsigned_integer(value); }
void write_value(Writer& writer, std::uint64_t value) { writer.unsigned_integer(value); }
void write_value(Writer& writer, bool value) { writer.boolean(value); }

// Written as a JSON string, in the UTC form that format_utc_timestamp produces.
void write_value(Writer& writer, const Timestamp& value) {
  writer.string(base::format_utc_timestamp(value));
}

// An empty list still writes its brackets: a vector is not an optional, so write_member does not
// leave its key out.
void write_value(Writer& writer, const std::vector<std::string>& value) {
  writer.begin_array();
  for (const std::string& item : value) writer.string(item);
  writer.end_array();
}

// Messages have a separate function for each style, so the choice follows the writer's own style.
// This keeps a message in step with the envelope around it, compact on a session line and pretty
// in the saved list.
void write_value(Writer& writer, const agent::AgentMessage& value) {
  if (writer.style() == base::json::Style::Pretty)
    agent::write_agent_message_pretty(writer, value);
  else
    agent::write_agent_message_compact(writer, value);
}

void write_value(Writer& writer, const agent::CustomMessageContent& value) {
  agent::write_custom_message_content_json(writer, value);
}

// Takes the level by value; an absent optional level never gets here, since write_member returns
// before the call.
void write_value(Writer& writer, llm::ThinkingLevel value) {
  agent::write_thinking_level_json(writer, value);
}

}  // namespace vorl::core::session::internal
