// The field tables of the platform's records and their readers, and the
// writer of the "feishu_message" payload.
#include "app/feishu/records.hpp"

#include <cstddef>
#include <tuple>

#include "base/json/reader.hpp"
#include "base/json/record.hpp"
#include "base/json/value.hpp"
#include "base/try.hpp"

namespace vorl::app::feishu {

namespace {

namespace json = base::json;
using json::Reader;
using json::Result;

// Presence governs a key missing from an object. The array form needs a value for optional keys
// too, so ["t-1"] is refused for TokenResponse.
constexpr json::Presence kOptional = json::Presence::Optional;
constexpr json::Presence kRequired = json::Presence::Required;

// The record names and key tables, in declared order: a short array form is
// refused as "struct TokenResponse with 2 elements" and the like.
constexpr json::RecordShape<2> kTokenResponseShape{
    "struct TokenResponse", {{{"tenant_access_token", kOptional}, {"expire", kOptional}}}};
constexpr json::RecordShape<1> kBotInfoResponseShape{"struct BotInfoResponse",
                                                     {{{"bot", kOptional}}}};
constexpr json::RecordShape<2> kBotInfoDataShape{
    "struct BotInfoData", {{{"app_name", kOptional}, {"open_id", kOptional}}}};
// `code` is the one required key of these tables, and its member is a plain int32, so neither a
// missing key nor null can pass for code 0.
constexpr json::RecordShape<3> kWsEndpointResponseShape{
    "struct WebSocketEndpointResponse",
    {{{"code", kRequired}, {"msg", kOptional}, {"data", kOptional}}}};
// Keys match exactly: a lower-case "url" counts as unknown and is skipped, which leaves the field
// absent instead of failing the read.
constexpr json::RecordShape<1> kWsEndpointDataShape{"struct WebSocketEndpointData",
                                                    {{{"URL", kOptional}}}};
constexpr json::RecordShape<2> kFeishuEventShape{"struct FeishuEvent",
                                                 {{{"header", kOptional}, {"event", kOptional}}}};
constexpr json::RecordShape<3> kEventHeaderShape{
    "struct EventHeader",
    {{{"event_id", kOptional}, {"event_type", kOptional}, {"create_time", kOptional}}}};
constexpr json::RecordShape<2> kEventBodyShape{"struct EventBody",
                                               {{{"sender", kOptional}, {"message", kOptional}}}};
constexpr json::RecordShape<2> kSenderShape{
    "struct Sender", {{{"sender_id", kOptional}, {"sender_type", kOptional}}}};
constexpr json::RecordShape<3> kSenderIdShape{
    "struct SenderId", {{{"open_id", kOptional}, {"user_id", kOptional}, {"union_id", kOptional}}}};
// All seven members share one type, so swapping two keys here without the same swap in
// Table<MessageContent> would still compile and put texts into the wrong fields.
constexpr json::RecordShape<7> kMessageContentShape{
    "struct MessageContent",
    {{{"message_id", kOptional}, {"chat_id", kOptional}, {"chat_type", kOptional},
      {"message_type", kOptional}, {"content", kOptional}, {"create_time", kOptional},
      {"update_time", kOptional}}}};

// Each record's shape and its members in the shape's order.
template <class Record>
struct Table;

// The position of a key in `shape` is the index of its member in the tie: "expire" has index 1 and
// lands in r.expire. A new field needs an entry at the same place in both. The tie holds
// references, so reading into it fills `r`, which must outlive it.
template <>
struct Table<TokenResponse> {
  // A reference, because RecordShape's type changes with the number of keys and `auto` lets the
  // generic reader take whichever fits.
  static constexpr const auto& shape = kTokenResponseShape;
  static auto members(TokenResponse& r) { return std::tie(r.tenant_access_token, r.expire); }
};
template <>
struct Table<BotInfoResponse> {
  static constexpr const auto& shape = kBotInfoResponseShape;
  static auto members(BotInfoResponse& r) { return std::tie(r.bot); }
};
template <>
struct Table<BotInfoData> {
  static constexpr const auto& shape = kBotInfoDataShape;
  static auto members(BotInfoData& r) { return std::tie(r.app_name, r.open_id); }
};
template <>
struct Table<WebSocketEndpointResponse> {
  static constexpr const auto& shape = kWsEndpointResponseShape;
  static auto members(WebSocketEndpointResponse& r) { return std::tie(r.code, r.msg, r.data); }
};
template <>
struct Table<WebSocketEndpointData> {
  static constexpr const auto& shape = kWsEndpointDataShape;
  static auto members(WebSocketEndpointData& r) { return std::tie(r.url); }
};
template <>
struct Table<FeishuEvent> {
  static constexpr const auto& shape = kFeishuEventShape;
  static auto members(FeishuEvent& r) { return std::tie(r.header, r.event); }
};
template <>
struct Table<EventHeader> {
  static constexpr const auto& shape = kEventHeaderShape;
  static auto members(EventHeader& r) { return std::tie(r.event_id, r.event_type, r.create_time); }
};
template <>
struct Table<EventBody> {
  static constexpr const auto& shape = kEventBodyShape;
  static auto members(EventBody& r) { return std::tie(r.sender, r.message); }
};
template <>
struct Table<Sender> {
  static constexpr const auto& shape = kSenderShape;
  static auto members(Sender& r) { return std::tie(r.sender_id, r.sender_type); }
};
template <>
struct Table<SenderId> {
  static constexpr const auto& shape = kSenderIdShape;
  static auto members(SenderId& r) { return std::tie(r.open_id, r.user_id, r.union_id); }
};
template <>
struct Table<MessageContent> {
  static constexpr const auto& shape = kMessageContentShape;
  static auto members(MessageContent& r) {
    return std::tie(r.message_id, r.chat_id, r.chat_type, r.message_type, r.content,
                    r.create_time, r.update_time);
  }
};

// The overloads for plain values stand before the templates that call them. As non-templates they
// win over the generic Record overload for the same argument.
Result<void> read_value(Reader& reader, std::string& out) {
  out = VORL_TRY(reader.read_string());
  return {};
}
Result<void> read_value(Reader& reader, std::int64_t& out) {
  out = VORL_TRY(reader.read_i64());
  return {};
}
Result<void> read_value(Reader& reader, std::int32_t& out) {
  out = VORL_TRY(reader.read_i32());
  return {};
}

// Declared ahead because the optional overload below calls it for nested records such as
// FeishuEvent::header. Argument-dependent lookup does not reach into this unnamed namespace, so
// the name must already be visible there.
template <class Record>
Result<void> read_value(Reader& reader, Record& out);

// Null makes an optional field absent.
template <class T>
Result<void> read_value(Reader& reader, std::optional<T>& out) {
  return json::read_optional(reader, out, [](Reader& r, T& value) { return read_value(r, value); });
}

// Calls read_value on the member with index `id`.
template <class Members, std::size_t... I>
Result<void> read_member(Reader& reader, Members members, std::size_t id,
                         std::index_sequence<I...>) {
  // Turns the run-time index into a compile-time std::get: the fold tests the indices in turn and
  // reads only where one matches. For TokenResponse and id 1, index 0 does nothing and index 1
  // reads `expire`. Both branches are void because the members' types differ. An id beyond the
  // members would read nothing.
  Result<void> result;
  ((I == id ? (void)(result = read_value(reader, std::get<I>(members))) : void()), ...);
  return result;
}

// Reads any record that has a Table. Nested records come back here through the optional overload,
// so FeishuEvent leads to EventBody, then Sender, then SenderId.
template <class Record>
Result<void> read_value(Reader& reader, Record& out) {
  // Filled on the side, so that a failure halfway leaves `out` as it was.
  Record record{};
  auto members = Table<Record>::members(record);
  // Taken from the tie, not from the shape, so std::get stays within the members.
  constexpr std::size_t kCount = std::tuple_size_v<decltype(members)>;
  // read_record matches the keys and hands over the index of the field whose value comes next.
  // `members` is copied on the way down, but the copies are still references into `record`.
  VORL_TRY(json::read_record(reader, Table<Record>::shape, [&](Reader& r, std::size_t id) {
    return read_member(r, members, id, std::make_index_sequence<kCount>{});
  }));
  out = std::move(record);
  return {};
}

// The top-level record is read without the optional overload, so a bare null is an error here,
// while null for a nested record means absent.
template <class Record>
Result<Record> read_text(std::string_view text) {
  return json::parse_text(text, [](Reader& reader) -> Result<Record> {
    Record record{};
    VORL_TRY(read_value(reader, record));
    return record;
  });
}

}  // namespace

Result<TokenResponse> read_token_response(std::string_view text) {
  return read_text<TokenResponse>(text);
}
Result<BotInfoResponse> read_bot_info_response(std::string_view text) {
  return read_text<BotInfoResponse>(text);
}
Result<WebSocketEndpointResponse> read_ws_endpoint_response(std::string_view text) {
  return read_text<WebSocketEndpointResponse>(text);
}
Result<FeishuEvent> read_feishu_event(std::string_view text) {
  return read_text<FeishuEvent>(text);
}

std::string sender_id_of(const EventBody& body) {
  // Both levels are optional, and each must be checked before the dereference below.
  if (!body.sender || !body.sender->sender_id) return {};
  const SenderId& ids = *body.sender->sender_id;
  // Tests presence, not content: with open_id "" and user_id "u" the answer is "".
  if (ids.open_id) return *ids.open_id;
  if (ids.user_id) return *ids.user_id;
  return ids.union_id.value_or("");
}

FeishuMessageEvent message_event_of(const EventBody& body, std::string text,
                                    std::chrono::system_clock::time_point now) {
  // A missing message becomes one with all fields absent, so the defaults below cover both cases.
  const MessageContent message = body.message.value_or(MessageContent{});
  // "p2p" stands in only for an absent chat_type; an empty one is kept. The content is the
  // caller's `text`, since message.content is itself JSON. The timestamp comes from `now`, not
  // from the message's create_time, and is floored: 1700000123999 ms gives 1700000123.
  return FeishuMessageEvent{
      .message_id = message.message_id.value_or(""),
      .chat_id = message.chat_id.value_or(""),
      .sender_id = sender_id_of(body),
      .sender_name = std::nullopt,
      .content = std::move(text),
      .chat_type = message.chat_type.value_or("p2p"),
      .timestamp = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count(),
  };
}

std::string feishu_message_event_to_json(const FeishuMessageEvent& event) {
  // A default-constructed ordered_json is null, so the key stays in the payload as
  // "sender_name":null when there is no name.
  const nlohmann::ordered_json sender_name =
      event.sender_name ? nlohmann::ordered_json(*event.sender_name) : nlohmann::ordered_json();
  // ordered_json keeps the order of insertion, where plain nlohmann::json would sort the keys. The
  // order of these lines is therefore the order of the output.
  return json::to_json_text(nlohmann::ordered_json{
      {"message_id", event.message_id},
      {"chat_id", event.chat_id},
      {"sender_id", event.sender_id},
      {"sender_name", sender_name},
      {"content", event.content},
      {"chat_type", event.chat_type},
      {"timestamp", event.timestamp},
  });
}

}  // namespace vorl::app::feishu
