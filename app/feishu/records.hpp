// The open platform's JSON as typed records: the replies of the token, bot
// information and long-connection endpoint requests, the event envelope of a
// data frame, and the "feishu_message" payload written for the window.
// Reading is strict (exact keys, duplicates refused, types checked) and either
// yields the whole record or an error; it keeps no state and is thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/error.hpp"

namespace vorl::app::feishu {

// Every field is optional unless noted: absent when the key is missing or null.

struct TokenResponse {
  std::optional<std::string> tenant_access_token;
  std::optional<std::int64_t> expire;  // seconds
  bool operator==(const TokenResponse&) const = default;
};

struct BotInfoData {
  std::optional<std::string> app_name;
  std::optional<std::string> open_id;
  bool operator==(const BotInfoData&) const = default;
};

struct BotInfoResponse {
  std::optional<BotInfoData> bot;
  bool operator==(const BotInfoResponse&) const = default;
};

struct WebSocketEndpointData {
  std::optional<std::string> url;  // the key is `URL`, in capitals
  bool operator==(const WebSocketEndpointData&) const = default;
};

struct WebSocketEndpointResponse {
  std::int32_t code = 0;  // required
  std::optional<std::string> msg;
  std::optional<WebSocketEndpointData> data;
  bool operator==(const WebSocketEndpointResponse&) const = default;
};

struct EventHeader {
  std::optional<std::string> event_id;
  std::optional<std::string> event_type;
  std::optional<std::string> create_time;  // a text, as the platform writes it
  bool operator==(const EventHeader&) const = default;
};

struct SenderId {
  std::optional<std::string> open_id;
  std::optional<std::string> user_id;
  std::optional<std::string> union_id;
  bool operator==(const SenderId&) const = default;
};

struct Sender {
  std::optional<SenderId> sender_id;
  std::optional<std::string> sender_type;
  bool operator==(const Sender&) const = default;
};

struct MessageContent {
  std::optional<std::string> message_id;
  std::optional<std::string> chat_id;
  std::optional<std::string> chat_type;
  std::optional<std::string> message_type;
  std::optional<std::string> content;  // itself a JSON text
  std::optional<std::string> create_time;
  std::optional<std::string> update_time;
  bool operator==(const MessageContent&) const = default;
};

struct EventBody {
  std::optional<Sender> sender;
  std::optional<MessageContent> message;
  bool operator==(const EventBody&) const = default;
};

struct FeishuEvent {
  std::optional<EventHeader> header;
  std::optional<EventBody> event;
  bool operator==(const FeishuEvent&) const = default;
};

// One whole JSON text each; blanks may surround the value, nothing else may
// follow it. A record comes as an object or as an array of its values in field
// order. Errors carry the reader's text and position (Error::to_string).
[[nodiscard]] base::json::Result<TokenResponse> read_token_response(std::string_view text);
[[nodiscard]] base::json::Result<BotInfoResponse> read_bot_info_response(std::string_view text);
[[nodiscard]] base::json::Result<WebSocketEndpointResponse> read_ws_endpoint_response(
    std::string_view text);
// The text must be valid UTF-8 (decode a frame's payload lossily first).
[[nodiscard]] base::json::Result<FeishuEvent> read_feishu_event(std::string_view text);

// The payload of "feishu_message".
struct FeishuMessageEvent {
  std::string message_id;
  std::string chat_id;
  std::string sender_id;
  std::optional<std::string> sender_name;  // never filled by the bridge
  std::string content;
  std::string chat_type;
  std::int64_t timestamp = 0;  // seconds since the Unix epoch
  bool operator==(const FeishuMessageEvent&) const = default;
};

// The sender's open_id, else user_id, else union_id; present wins even when
// empty. The empty text without sender or ids.
[[nodiscard]] std::string sender_id_of(const EventBody& body);

// The payload for a message whose words are `text`, built at `now`.
[[nodiscard]] FeishuMessageEvent message_event_of(const EventBody& body, std::string text,
                                                  std::chrono::system_clock::time_point now);

// One compact JSON object with the keys in declared order.
[[nodiscard]] std::string feishu_message_event_to_json(const FeishuMessageEvent& event);

}  // namespace vorl::app::feishu
