// Reading agent messages. "role" may stand anywhere, so the whole object is
// taken in first; the kind's fields are then read from the buffered members.
#include <array>

#include "agent/types/agent_message_json.hpp"
#include "agent/types/content_json.hpp"
#include "agent/types/content_readers.hpp"
#include "agent/types/custom_content_json.hpp"
#include "agent/types/internal/value_record.hpp"
#include "base/json/record.hpp"
#include "base/try.hpp"

namespace vorl::agent {
namespace {

using base::json::assign;
using base::json::BufferedValue;
using base::json::Field;
using base::json::Presence;
using base::json::Result;
using Kind = BufferedValue::Kind;

constexpr Presence kReq = Presence::Required;
constexpr Presence kOpt = Presence::Optional;

// The accepted spellings of the tag, in the order the unknown-variant text lists them.
constexpr std::array<std::string_view, 18> kTagNames{
    "User",          "user",          "Assistant",         "assistant",
    "ToolResult",    "toolResult",    "toolresult",        "BranchSummary",
    "branchSummary", "branchsummary", "CompactionSummary", "compactionSummary",
    "compactionsummary", "Custom",    "custom",            "BashExecution",
    "bashExecution", "bashexecution"};
// Runs parallel to kTagNames: entry i is the kind number for spelling i, so the two arrays must be
// edited together. For example "toolresult" stands at index 6, and kTagKinds[6] is 2, the
// ToolResult row of kShapes.
constexpr std::array<std::uint8_t, 18> kTagKinds{0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 6};

// An entry's position in each of these field arrays is the id that FieldReader switches on.
// Reordering one without changing the matching read overload would store values in the wrong
// members.
constexpr std::array<Field, 2> kUser{{{"content", kReq}, {"timestamp", kReq}}};
// The timestamp is id 1 here, ahead of the optional fields, whereas the other kinds keep it last.
constexpr std::array<Field, 4> kAssistant{
    {{"content", kReq}, {"timestamp", kReq}, {"provider", kOpt}, {"model", kOpt}}};
constexpr std::array<Field, 5> kToolResult{{{"tool_call_id", kReq},
                                            {"tool_name", kReq},
                                            {"content", kReq},
                                            {"is_error", kReq},
                                            {"timestamp", kReq}}};
constexpr std::array<Field, 3> kBranch{{{"summary", kReq}, {"from_id", kReq}, {"timestamp", kReq}}};
constexpr std::array<Field, 3> kCompaction{
    {{"summary", kReq}, {"tokens_before", kReq}, {"timestamp", kReq}}};
constexpr std::array<Field, 5> kCustom{{{"custom_type", kReq},
                                        {"content", kReq},
                                        {"display", kReq},
                                        {"details", kOpt},
                                        {"timestamp", kReq}}};
// Only the command and the timestamp are required; the five fields between them may be left out.
constexpr std::array<Field, 7> kBash{{{"command", kReq},
                                      {"output", kOpt},
                                      {"exit_code", kOpt},
                                      {"cancelled", kOpt},
                                      {"truncated", kOpt},
                                      {"full_output_path", kOpt},
                                      {"timestamp", kReq}}};

// What the record readers need to know about one kind. The span only views one of the constant
// arrays above, so those must keep static storage.
struct KindShape {
  std::span<const Field> fields;
  std::string_view count_text;  // the positional form's expected text
};
// Indexed by the numeric value of AgentMessageKind, so the rows must follow the enum's order. The
// number in each text equals the length of that row's field array and does not count the tag.
constexpr std::array<KindShape, kAgentMessageKindCount> kShapes{{
    {kUser, "struct UserMessageData with 2 elements"},
    {kAssistant, "struct AssistantMessageData with 4 elements"},
    {kToolResult, "struct ToolResultMessageData with 5 elements"},
    {kBranch, "struct variant AgentMessage::BranchSummary with 3 elements"},
    {kCompaction, "struct variant AgentMessage::CompactionSummary with 3 elements"},
    {kCustom, "struct variant AgentMessage::Custom with 5 elements"},
    {kBash, "struct variant AgentMessage::BashExecution with 7 elements"},
}};

// Reads field `id` of the kind held in `message`, ids in the order of kShapes.
struct FieldReader {
  // Refers to the caller's message, which is filled in place and must outlive the reader.
  AgentMessage& message;

  // The alternative already held in the message selects the read overload, and only then does the
  // id have a meaning. The message must therefore hold the same kind whose field array produced
  // the id; both callers ensure this by using one kind for empty_message and kShapes.
  Result<void> operator()(const BufferedValue& v, std::size_t id) {
    return std::visit([&](auto& data) { return read(data, v, id); }, message.value);
  }

  // The last id of a kind falls to the final branch, here and in the default cases of the other
  // overloads. A field added to an array needs its own case, or it would be read as that last
  // field.
  static Result<void> read(UserMessageData& m, const BufferedValue& v, std::size_t id) {
    return id == 0 ? assign(m.content, read_content_block_list(v))
                   : assign(m.timestamp, content_to_timestamp(v));
  }
  static Result<void> read(AssistantMessageData& m, const BufferedValue& v, std::size_t id) {
    switch (id) {
      case 0: return assign(m.content, read_content_block_list(v));
      case 1: return assign(m.timestamp, content_to_timestamp(v));
      case 2: return assign(m.provider, content_to_optional_string(v));
      default: return assign(m.model, content_to_optional_string(v));
    }
  }
  static Result<void> read(ToolResultMessageData& m, const BufferedValue& v, std::size_t id) {
    switch (id) {
      case 0: return assign(m.tool_call_id, content_to_string(v));
      case 1: return assign(m.tool_name, content_to_string(v));
      case 2: return assign(m.content, read_content_block_list(v));
      case 3: return assign(m.is_error, content_to_bool(v));
      default: return assign(m.timestamp, content_to_timestamp(v));
    }
  }
  static Result<void> read(BranchSummaryMessageData& m, const BufferedValue& v, std::size_t id) {
    switch (id) {
      case 0: return assign(m.summary, content_to_string(v));
      case 1: return assign(m.from_id, content_to_string(v));
      default: return assign(m.timestamp, content_to_timestamp(v));
    }
  }
  static Result<void> read(CompactionSummaryMessageData& m, const BufferedValue& v,
                           std::size_t id) {
    switch (id) {
      case 0: return assign(m.summary, content_to_string(v));
      case 1: return assign(m.tokens_before, content_to_u64(v, "usize"));
      default: return assign(m.timestamp, content_to_timestamp(v));
    }
  }
  static Result<void> read(CustomMessageData& m, const BufferedValue& v, std::size_t id) {
    switch (id) {
      case 0: return assign(m.custom_type, content_to_string(v));
      case 1: return assign(m.content, read_custom_message_content(v));
      case 2: return assign(m.display, content_to_bool(v));
      // The converted value is stored directly, without assign, so this case always reports
      // success.
      case 3: m.details = content_to_optional_value(v); return {};
      default: return assign(m.timestamp, content_to_timestamp(v));
    }
  }
  static Result<void> read(BashExecutionMessageData& m, const BufferedValue& v, std::size_t id) {
    switch (id) {
      case 0: return assign(m.command, content_to_string(v));
      case 1: return assign(m.output, content_to_optional_string(v));
      case 2:
        // Null or absent: no exit code.
        if (!v.is_null()) m.exit_code = VORL_TRY(read_i32_from_content(v));
        return {};
      case 3: return assign(m.cancelled, content_to_optional_bool(v));
      case 4: return assign(m.truncated, content_to_optional_bool(v));
      case 5: return assign(m.full_output_path, content_to_optional_string(v));
      default: return assign(m.timestamp, content_to_timestamp(v));
    }
  }
};

// Creates the alternative that FieldReader later dispatches on, with value-initialised members.
// Optional fields that are not read keep those initial values.
AgentMessage empty_message(AgentMessageKind kind) {
  switch (kind) {
    case AgentMessageKind::User: return UserMessageData{};
    case AgentMessageKind::Assistant: return AssistantMessageData{};
    case AgentMessageKind::ToolResult: return ToolResultMessageData{};
    case AgentMessageKind::BranchSummary: return BranchSummaryMessageData{};
    case AgentMessageKind::CompactionSummary: return CompactionSummaryMessageData{};
    case AgentMessageKind::Custom: return CustomMessageData{};
    // Leaves the switch for the final return, which also gives the function a result on every
    // path.
    case AgentMessageKind::BashExecution: break;
  }
  return BashExecutionMessageData{};
}

// Says whether a tag may also be a number: reading from a Reader takes names only, reading from an
// already buffered value takes both.
enum class TagForm : bool { NameOnly, NameOrIndex };

// A string is looked up the same way in both forms. With NameOrIndex, the number 5 gives the
// Custom kind and 7 is an invalid value; with NameOnly, either number falls through to the invalid
// type error.
Result<AgentMessageKind> kind_of_tag(const BufferedValue& tag, TagForm form) {
  if (tag.kind() == Kind::String) {
    const std::size_t i = VORL_TRY(base::json::variant_index(kTagNames, tag.as_string()));
    return static_cast<AgentMessageKind>(kTagKinds[i]);
  }
  if (form == TagForm::NameOrIndex && tag.kind() == Kind::Unsigned) {
    if (tag.as_unsigned() < kAgentMessageKindCount)
      return static_cast<AgentMessageKind>(tag.as_unsigned());
    return std::unexpected(
        base::json::invalid_value(tag.unexpected(), "variant index 0 <= i < 7"));
  }
  return std::unexpected(base::json::invalid_type(tag.unexpected(), "variant identifier"));
}

// Finds the tag first, since the kind decides which fields the members are matched against. The
// scan runs through all members rather than stopping at the first "role", so a second one is
// reported before the tag's value is even examined.
Result<AgentMessage> from_object(const BufferedValue::Object& members, TagForm form) {
  const BufferedValue* tag = nullptr;
  for (const auto& [key, value] : members) {
    if (key != "role") continue;
    if (tag) return std::unexpected(base::json::duplicate_field("role"));
    // Points into the caller's members, which stay unchanged while the tag is in use.
    tag = &value;
  }
  if (!tag) return std::unexpected(base::json::missing_field("role"));
  const AgentMessageKind kind = VORL_TRY(kind_of_tag(*tag, form));
  AgentMessage message = empty_message(kind);
  // "role" names no field of any kind, so the field reader passes over it.
  VORL_TRY(internal::record_from_members(members, kShapes[static_cast<std::size_t>(kind)].fields,
                                         FieldReader{message}));
  return message;
}

// The positional form: the first item is the tag and the rest are the kind's fields in array
// order. A user message is thus three items, the tag, the content and the timestamp, of which two
// are passed on as fields.
Result<AgentMessage> from_array(const BufferedValue::Array& items, TagForm form) {
  if (items.empty()) return std::unexpected(base::json::missing_field("role"));
  const AgentMessageKind kind = VORL_TRY(kind_of_tag(items.front(), form));
  AgentMessage message = empty_message(kind);
  const KindShape& shape = kShapes[static_cast<std::size_t>(kind)];
  // The empty check above keeps the size from wrapping below zero. An array holding just the tag
  // gives an empty span, and the record reader decides what that means for the kind.
  const std::span<const BufferedValue> values(items.data() + 1, items.size() - 1);
  VORL_TRY(internal::record_from_items(values, shape.fields, shape.count_text, FieldReader{message}));
  return message;
}

// Both entry points meet here, so objects and arrays are accepted whichever way the value arrived.
Result<AgentMessage> from_value(const BufferedValue& value, TagForm form) {
  if (value.kind() == Kind::Object) return from_object(value.members(), form);
  if (value.kind() == Kind::Array) return from_array(value.items(), form);
  return std::unexpected(
      base::json::invalid_type(value.unexpected(), "internally tagged enum AgentMessage"));
}

}  // namespace

// Works in two steps: the whole value is buffered, then interpreted without touching the reader.
// Errors from the second step arise apart from the input, so they are passed through
// reader.locate; errors from buffering are returned as they are.
Result<AgentMessage> read_agent_message(base::json::Reader& reader) {
  const BufferedValue value = VORL_TRY(base::json::read_buffered_value(reader));
  auto message = from_value(value, TagForm::NameOnly);
  if (!message) return std::unexpected(reader.locate(std::move(message).error()));
  return message;
}

// There is no reader at this point, so errors are returned just as from_value built them.
Result<AgentMessage> read_agent_message_from_content(const BufferedValue& value) {
  return from_value(value, TagForm::NameOrIndex);
}

// Goes through read_agent_message, so text follows the names-only rule and a numeric "role" is
// refused.
Result<AgentMessage> parse_agent_message(std::string_view text) {
  return base::json::parse_text(text, [](base::json::Reader& r) { return read_agent_message(r); });
}

}  // namespace vorl::agent
