// Readers of the Messages stream event records.
#include "llm/wire/messages_records.hpp"

#include <array>

#include "base/json/record.hpp"
#include "base/json/value.hpp"
#include "llm/wire/field_readers.hpp"

namespace vorl::llm {
namespace {

using base::json::BufferedValue;
using base::json::Reader;
using base::json::RecordShape;
using namespace wire;

// Turns the JSON of a Messages stream event into an AnthropicStreamResponse and the records nested
// in it. A shape table lists a record's keys, and read_record calls back with a key's position in
// that table, which a switch or an array of field pointers maps to the member to fill. Table and
// mapping must therefore change together. Nested records go through optional wrappers that take
// null as nothing. Content blocks have no shape table: a block is buffered whole and tried against
// four forms in turn.
constexpr auto kMessagesDefaulted = base::json::Presence::Defaulted;
// Marks role and content of a message and the three fields of a tool call. The other fields are
// defaulted: one that does not occur keeps the value its record was built with.
constexpr auto kRequired = base::json::Presence::Required;

// The positions are the case numbers in read_anthropic_stream_event_json and the ids
// anthropic_event_field_id gives out. A key put in the middle shifts those after it.
constexpr RecordShape<7> kEventShape{"struct AnthropicStreamResponse",
                                     {{{"type", kMessagesDefaulted},
                                       {"id", kMessagesDefaulted},
                                       {"message", kMessagesDefaulted},
                                       {"delta", kMessagesDefaulted},
                                       {"usage", kMessagesDefaulted},
                                       {"stop_reason", kMessagesDefaulted},
                                       {"content_block", kMessagesDefaulted}}}};
// tool_calls is 2 and usage is 3; the reader names 3 and leaves 2 to its default branch.
constexpr RecordShape<4> kMessageShape{"struct AnthropicMessage",
                                       {{{"role", kRequired},
                                         {"content", kRequired},
                                         {"tool_calls", kMessagesDefaulted},
                                         {"usage", kMessagesDefaulted}}}};
// The first eight keys line up with the pointer array in read_anthropic_delta_json, and keys 1 to
// 3 are read as pieces there. stop_details has to stay behind them, as it is not a plain text.
constexpr RecordShape<9> kMessagesDeltaShape{"struct AnthropicDelta",
                                             {{{"type", kMessagesDefaulted},
                                               {"text", kMessagesDefaulted},
                                               {"thinking", kMessagesDefaulted},
                                               {"partial_json", kMessagesDefaulted},
                                               {"tool_use_id", kMessagesDefaulted},
                                               {"name", kMessagesDefaulted},
                                               {"stop_reason", kMessagesDefaulted},
                                               {"signature", kMessagesDefaulted},
                                               {"stop_details", kMessagesDefaulted}}}};
constexpr RecordShape<1> kStopDetailsShape{"stop_details", {{{"explanation", kMessagesDefaulted}}}};
constexpr RecordShape<4> kMessagesUsageShape{"struct AnthropicUsage",
                                             {{{"input_tokens", kMessagesDefaulted},
                                               {"output_tokens", kMessagesDefaulted},
                                               {"cache_creation_input_tokens", kMessagesDefaulted},
                                               {"cache_read_input_tokens", kMessagesDefaulted}}}};
// name comes before id here, unlike in the tool call shape below, so the two switches are not
// interchangeable.
constexpr RecordShape<4> kBlockInfoShape{"struct AnthropicContentBlockInfo",
                                         {{{"name", kMessagesDefaulted},
                                           {"id", kMessagesDefaulted},
                                           {"type", kMessagesDefaulted},
                                           {"input", kMessagesDefaulted}}}};
constexpr RecordShape<3> kMessagesToolCallShape{
    "struct AnthropicToolCall",
    {{{"id", kRequired}, {"name", kRequired}, {"input", kRequired}}}};

// The callback fills out through the caller's own reference, and out is moved into the result at
// the end. Callers therefore return the result at once and do not touch their record again.
template <class T, std::size_t N, class OnField>
JsonResult<T> read_messages_fields(Reader& reader, const RecordShape<N>& shape, T& out, OnField&& on_field) {
  auto read = base::json::read_record(reader, shape, on_field);
  if (!read) return std::unexpected(std::move(read).error());
  // out is a reference parameter, so a plain return would copy the record; the move has to be
  // spelled out.
  return std::move(out);
}

// Turns read_optional_into, which writes to a reference, into a function that returns its value,
// the form read_into asks for. T appears in the result alone, so callers have to name it.
template <class T, class ReadFn>
JsonResult<std::optional<T>> read_optional(Reader& reader, ReadFn&& read) {
  std::optional<T> out;
  auto done = read_optional_into(reader, out, read);
  if (!done) return std::unexpected(std::move(done).error());
  return out;
}

// stop_details may be null; its other keys (type, category) are passed over.
JsonResult<void> read_stop_explanation(Reader& reader, std::optional<std::string>& out) {
  auto is_null = reader.read_null_if_present();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  // Null leaves out as it was, which for a newly built delta means no explanation.
  if (*is_null) return {};
  // The shape has a single key, so the callback can ignore the id.
  auto read = base::json::read_record(reader, kStopDetailsShape,
                                      [&](Reader& r, std::size_t) { return read_optional_text(r, out); });
  if (!read) return std::unexpected(std::move(read).error());
  return {};
}

// ---- the untagged content block, decided on its buffered value ----

base::json::Error no_fit() { return base::json::Error("content block form does not fit"); }

// The members of an object for `keys`, each exactly once; keys not listed
// are passed over.
template <std::size_t N>
JsonResult<std::array<const BufferedValue*, N>> members_once(
    const BufferedValue& value, const std::array<std::string_view, N>& keys) {
  // A block that is an array or a bare text fits none of the four forms, because they all come
  // through here.
  if (value.kind() != BufferedValue::Kind::Object) return std::unexpected(no_fit());
  // The braces set the pointers to null, and null means "not seen yet" in both checks below.
  std::array<const BufferedValue*, N> found{};
  for (const auto& [key, member] : value.members()) {
    for (std::size_t i = 0; i < N; ++i) {
      if (keys[i] != key) continue;
      // A listed key given twice spoils the fit, even with equal values: {"type": "text", "text":
      // "a", "text": "a"} is refused.
      if (found[i] != nullptr) return std::unexpected(no_fit());
      // Points into value itself and copies nothing, so the result may be used only while the
      // buffered value lives.
      found[i] = &member;
    }
  }
  for (const BufferedValue* member : found) {
    // One missing key is enough to refuse, which is what tells the forms apart.
    if (member == nullptr) return std::unexpected(no_fit());
  }
  return found;
}

// Expects a pointer that is not null; members_once and the array branch of the image source hand
// over no other kind. The buffered value is not changed, so the next form can still be tried on
// it.
JsonResult<std::string> string_of(const BufferedValue* value) {
  if (value->kind() != BufferedValue::Kind::String) return std::unexpected(no_fit());
  return value->as_string();
}

}  // namespace

// Takes an object with the three keys in any order, or an array with the texts in the fixed order
// type, media_type, data. Both end up in parts in that same order, so the copying below is shared.
JsonResult<AnthropicImageSource> read_anthropic_image_source(const BufferedJson& value) {
  std::array<const BufferedValue*, 3> parts{};
  if (value.kind() == BufferedValue::Kind::Array) {
    // An array must have exactly three entries, whereas an object may carry further keys.
    if (value.items().size() != 3) return std::unexpected(no_fit());
    for (std::size_t i = 0; i < 3; ++i) parts[i] = &value.items()[i];
  } else {
    auto found = members_once<3>(value, {"type", "media_type", "data"});
    if (!found) return std::unexpected(std::move(found).error());
    parts = *found;
  }
  AnthropicImageSource out;
  // The pairs are copies but hold pointers, so writing through field reaches out. If a later part
  // is no text, the half-filled record is dropped with the return.
  for (auto [field, part] : {std::pair{&out.type, parts[0]}, std::pair{&out.media_type, parts[1]},
                             std::pair{&out.data, parts[2]}}) {
    auto text = string_of(part);
    if (!text) return std::unexpected(std::move(text).error());
    *field = std::move(*text);
  }
  return out;
}

// The value of type is not compared with anything; it just has to be a text. What makes this a
// text block is having both "type" and "text", so {"type": "x", "text": "hi"} fits as well.
JsonResult<AnthropicContentBlock::Text> read_anthropic_text_block(const BufferedJson& value) {
  auto found = members_once<2>(value, {"type", "text"});
  if (!found) return std::unexpected(std::move(found).error());
  auto type = string_of((*found)[0]);
  auto text = string_of((*found)[1]);
  if (!type || !text) return std::unexpected(no_fit());
  return AnthropicContentBlock::Text{std::move(*type), std::move(*text)};
}

JsonResult<AnthropicContentBlock::Image> read_anthropic_image_block(const BufferedJson& value) {
  auto found = members_once<2>(value, {"type", "source"});
  if (!found) return std::unexpected(std::move(found).error());
  auto type = string_of((*found)[0]);
  // The inner star opens the result, the index picks the second key, "source", and the outer star
  // follows the pointer to its buffered value.
  auto source = read_anthropic_image_source(*(*found)[1]);
  if (!type || !source) return std::unexpected(no_fit());
  return AnthropicContentBlock::Image{std::move(*type), std::move(*source)};
}

// id and name must be texts, but input may be JSON of any kind and is converted as it stands.
JsonResult<AnthropicContentBlock::ToolUse> read_anthropic_tool_use_block(
    const BufferedJson& value) {
  auto found = members_once<4>(value, {"type", "id", "name", "input"});
  if (!found) return std::unexpected(std::move(found).error());
  auto type = string_of((*found)[0]);
  auto id = string_of((*found)[1]);
  auto name = string_of((*found)[2]);
  if (!type || !id || !name) return std::unexpected(no_fit());
  return AnthropicContentBlock::ToolUse{std::move(*type), std::move(*id), std::move(*name),
                                        base::json::to_json_value(*(*found)[3])};
}

// Told from a tool use by its keys: it needs tool_use_id and content where the other needs id,
// name and input. content has to be a single text.
JsonResult<AnthropicContentBlock::ToolResult> read_anthropic_tool_result_block(
    const BufferedJson& value) {
  auto found = members_once<3>(value, {"type", "tool_use_id", "content"});
  if (!found) return std::unexpected(std::move(found).error());
  auto type = string_of((*found)[0]);
  auto id = string_of((*found)[1]);
  auto content = string_of((*found)[2]);
  if (!type || !id || !content) return std::unexpected(no_fit());
  return AnthropicContentBlock::ToolResult{std::move(*type), std::move(*id), std::move(*content)};
}

JsonResult<AnthropicContentBlock> read_anthropic_content_block(Reader& reader) {
  // The forms are tried one after another on the same value, so it is read once into memory first.
  // An error here means the value itself could not be read and is passed on unchanged.
  auto buffered = base::json::read_buffered_value(reader);
  if (!buffered) return std::unexpected(std::move(buffered).error());
  // The first form that fits wins, so the order matters when a block has the keys of two forms:
  // one with type, text and source becomes a text block.
  if (auto b = read_anthropic_text_block(*buffered)) return AnthropicContentBlock{std::move(*b)};
  if (auto b = read_anthropic_image_block(*buffered)) return AnthropicContentBlock{std::move(*b)};
  if (auto b = read_anthropic_tool_use_block(*buffered)) return AnthropicContentBlock{std::move(*b)};
  if (auto b = read_anthropic_tool_result_block(*buffered)) {
    return AnthropicContentBlock{std::move(*b)};
  }
  // The errors of the four tries are dropped, as none of them says more than that its form did not
  // fit. The caller gets this single one, passed through the reader's locate.
  return std::unexpected(reader.locate(
      base::json::Error("data did not match any variant of untagged enum AnthropicContentBlock")));
}

// ---- records read from text ----

std::size_t anthropic_event_field_id(std::string_view key) { return kEventShape.id(key); }
// Looks the key up in the same table the reader uses, so the ids agree with those in
// read_anthropic_delta_json: "text" is 1, "signature" is 7.
std::size_t anthropic_delta_field_id(std::string_view key) { return kMessagesDeltaShape.id(key); }
std::size_t anthropic_usage_field_id(std::string_view key) { return kMessagesUsageShape.id(key); }

// Entry point for a whole text. lone_halves is set here and not in the record readers, so calling
// read_anthropic_stream_event_json with a Reader of one's own does not turn it on.
JsonResult<AnthropicStreamResponse> parse_anthropic_event_json(std::string_view text) {
  return base::json::parse_text(text, read_anthropic_stream_event_json, {.lone_halves = true});
}

JsonResult<AnthropicStreamResponse> read_anthropic_stream_event_json(Reader& reader) {
  AnthropicStreamResponse out;
  return read_messages_fields(reader, kEventShape, out, [&](Reader& r, std::size_t id) -> JsonResult<void> {
    switch (id) {
      // type and id go straight to the text reader, without the check for null that the optional
      // fields get.
      case 0: return read_text(r, out.type);
      case 1: return read_text(r, out.id);
      case 2: return read_into(r, out.message, read_optional_anthropic_message);
      case 3: return read_into(r, out.delta, read_optional_anthropic_delta);
      case 4: return read_into(r, out.usage, read_optional_anthropic_usage);
      case 5: return read_optional_text(r, out.stop_reason);
      // Stands for id 6, content_block. A key added to the end of the table would land here too
      // unless it gets a case of its own.
      default: return read_into(r, out.content_block, read_optional_content_block_info);
    }
  });
}

JsonResult<AnthropicMessage> read_anthropic_message_json(Reader& reader) {
  AnthropicMessage out;
  return read_messages_fields(reader, kMessageShape, out,
                     [&](Reader& r, std::size_t id) -> JsonResult<void> {
                       switch (id) {
                         case 0: return read_text(r, out.role);
                         case 1: return read_into(r, out.content, read_anthropic_content_block_list);
                         case 3: return read_into(r, out.usage, read_optional_anthropic_usage);
                         // Stands for id 2, tool_calls, where null gives no list at all.
                         default:
                           return read_optional_into(r, out.tool_calls,
                                                     read_anthropic_tool_call_list);
                       }
                     });
}

JsonResult<std::optional<AnthropicMessage>> read_optional_anthropic_message(Reader& reader) {
  return read_optional<AnthropicMessage>(reader, read_anthropic_message_json);
}

JsonResult<AnthropicDelta> read_anthropic_delta_json(Reader& reader) {
  AnthropicDelta out;
  // The order must match the first eight keys of kMessagesDeltaShape, since the id indexes this
  // array directly: partial_json is 3 in both.
  std::array<std::optional<std::string>*, 8> fields{
      &out.type,        &out.text, &out.thinking,    &out.partial_json,
      &out.tool_use_id, &out.name, &out.stop_reason, &out.signature};
  return read_messages_fields(reader, kMessagesDeltaShape, out, [&](Reader& r, std::size_t id) {
    // text, thinking and partial_json come in pieces the parser joins.
    if (id >= 1 && id <= 3) return read_optional_piece(r, *fields[id]);
    // Reached for id 0 and ids 4 to 7, which are read as whole texts. Id 8, stop_details, is past
    // the end of the array and falls through to the last line.
    if (id < fields.size()) return read_optional_text(r, *fields[id]);
    return read_stop_explanation(r, out.stop_explanation);
  });
}

JsonResult<std::optional<AnthropicDelta>> read_optional_anthropic_delta(Reader& reader) {
  return read_optional<AnthropicDelta>(reader, read_anthropic_delta_json);
}

JsonResult<AnthropicUsage> read_anthropic_usage_json(Reader& reader) {
  AnthropicUsage out;
  // Same order as kMessagesUsageShape, so id 1 is output_tokens in both. The pointers are to
  // 32-bit fields, which makes read_count below pick its u32 overload.
  std::array<std::uint32_t*, 4> fields{&out.input_tokens, &out.output_tokens,
                                       &out.cache_creation_input_tokens,
                                       &out.cache_read_input_tokens};
  return read_messages_fields(reader, kMessagesUsageShape, out,
                     [&](Reader& r, std::size_t id) { return read_count(r, *fields[id]); });
}

JsonResult<std::optional<AnthropicUsage>> read_optional_anthropic_usage(Reader& reader) {
  return read_optional<AnthropicUsage>(reader, read_anthropic_usage_json);
}

JsonResult<AnthropicContentBlockInfo> read_content_block_info_json(Reader& reader) {
  AnthropicContentBlockInfo out;
  return read_messages_fields(reader, kBlockInfoShape, out,
                     [&](Reader& r, std::size_t id) -> JsonResult<void> {
                       switch (id) {
                         case 0: return read_optional_text(r, out.name);
                         case 1: return read_optional_text(r, out.id);
                         case 2: return read_optional_text(r, out.type);
                         // Id 3, input. Null clears the optional, so an input given as null cannot
                         // be told from one left out.
                         default: return read_optional_value(r, out.input);
                       }
                     });
}

JsonResult<std::optional<AnthropicContentBlockInfo>> read_optional_content_block_info(
    Reader& reader) {
  return read_optional<AnthropicContentBlockInfo>(reader, read_content_block_info_json);
}

JsonResult<AnthropicToolCall> read_anthropic_tool_call_json(Reader& reader) {
  AnthropicToolCall out;
  return read_messages_fields(reader, kMessagesToolCallShape, out,
                     [&](Reader& r, std::size_t id) -> JsonResult<void> {
                       switch (id) {
                         case 0: return read_text(r, out.id);
                         case 1: return read_text(r, out.name);
                         // Id 2, input. Unlike the block info's input it is not optional, so the
                         // value goes to the JSON reader without a check for null first.
                         default: return read_value(r, out.input);
                       }
                     });
}

// Returns the list by value so that read_into can use it for a message's content. The form is
// decided block by block, so one list may mix texts, images, tool uses and tool results.
JsonResult<std::vector<AnthropicContentBlock>> read_anthropic_content_block_list(Reader& reader) {
  return base::json::read_list<AnthropicContentBlock>(reader, read_anthropic_content_block);
}

// The record of a tool call is known beforehand, so its fields are read straight from the reader
// with no buffering.
JsonResult<std::vector<AnthropicToolCall>> read_anthropic_tool_call_list(Reader& reader) {
  return base::json::read_list<AnthropicToolCall>(reader, read_anthropic_tool_call_json);
}

}  // namespace vorl::llm
