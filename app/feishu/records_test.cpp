/*
 * Checks the record readers and the "feishu_message" payload against literal JSON. Accepted texts
 * are compared as whole records, so a value that lands in the wrong member fails as well; refused
 * texts are compared by their complete error text, position included. The sender and payload tests
 * get their input by running the event reader first, so a broken reader shows up there too. The
 * tests share no state and can run in any order.
 */
#include "app/feishu/records.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vorl::app::feishu {
namespace {

using namespace std::chrono_literals;

// Both views point at string literals in the tables below, so nothing has to own the texts.
struct Refusal {
  std::string_view text;
  std::string_view error;  // with its position
};

// Record is deduced from the vector, which is why callers pass a named, typed table and not a
// braced list. A failure prints the JSON text to tell the cases apart.
template <class Read, class Record>
void expect_reads(Read read, const std::vector<std::pair<std::string_view, Record>>& cases) {
  for (const auto& [text, expected] : cases) {
    auto record = read(text);
    // Must stop here, since a failed read has no record to compare. ASSERT_TRUE returns from this
    // helper only: later cases of the table are skipped, but the calling test goes on.
    ASSERT_TRUE(record) << text << ": " << record.error().to_string();
    EXPECT_EQ(*record, expected) << text;
  }
}

// The vector's type is fixed here, so callers can write the cases as a braced list in the call.
template <class Read>
void expect_refusals(Read read, const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    auto record = read(c.text);
    ASSERT_FALSE(record) << c.text;
    EXPECT_EQ(record.error().to_string(), c.error) << c.text;
  }
}

// The base case for the rules shared by the readers: unknown keys, null, surrounding blanks, the
// array form, duplicates and trailing text.
TEST(FeishuRecords, TokenResponse) {
  // "code" and "msg" are not in the record's table and are skipped, so an error reply reads as an
  // empty record and not as a failure.
  const std::vector<std::pair<std::string_view, TokenResponse>> reads = {
      {R"({"code":0,"msg":"ok","tenant_access_token":"t-1","expire":7200})", {"t-1", 7200}},
      {R"({"tenant_access_token":"t-1","expire":null})", {"t-1", std::nullopt}},
      {R"( {"tenant_access_token":"t-1"} )", {"t-1", std::nullopt}},
      {R"({"expire":-5})", {std::nullopt, -5}},
      {R"({"code":10003,"msg":"invalid app_secret"})", {}},
      {R"(["t-1",7200])", {"t-1", 7200}},
  };
  expect_reads(read_token_response, reads);
  // The column is where the reader stood when it refused. In the first duplicate case the second
  // key ends at column 48, before its value is read. A first value of null still counts as a use
  // of the key, hence column 49 in the next case. 7200.0 is refused although it is a whole number.
  expect_refusals(read_token_response,
                  {
                      {R"({"expire":"7200"})",
                       "invalid type: string \"7200\", expected i64 at line 1 column 16"},
                      {R"({"expire":7200.0})",
                       "invalid type: floating point `7200.0`, expected i64 at line 1 column 16"},
                      {R"({"expire":7200.5})",
                       "invalid type: floating point `7200.5`, expected i64 at line 1 column 16"},
                      {R"({"tenant_access_token":"a","tenant_access_token":"b"})",
                       "duplicate field `tenant_access_token` at line 1 column 48"},
                      {R"({"tenant_access_token":null,"tenant_access_token":"b"})",
                       "duplicate field `tenant_access_token` at line 1 column 49"},
                      {R"({"tenant_access_token":"a"} x)", "trailing characters at line 1 column 29"},
                      {"", "EOF while parsing a value at line 1 column 0"},
                      {"null", "invalid type: null, expected struct TokenResponse at line 1 column 4"},
                      {R"(["t-1"])",
                       "invalid length 1, expected struct TokenResponse with 2 elements at line 1 "
                       "column 7"},
                  });
}

TEST(FeishuRecords, BotInfoResponse) {
  // The last two cases differ: null leaves `bot` absent, while {} gives a present BotInfoData with
  // both fields absent.
  const std::vector<std::pair<std::string_view, BotInfoResponse>> reads = {
      {R"({"code":0,"bot":{"app_name":"Daze","open_id":"ou_1","ip_white_list":[]}})",
       {BotInfoData{"Daze", "ou_1"}}},
      {R"({"code":99991663,"msg":"invalid token"})", {}},
      {R"({"bot":null})", {}},
      {R"({"bot":{}})", {BotInfoData{}}},
  };
  expect_reads(read_bot_info_response, reads);
  // The error names the nested record, not the outer one. An empty array is refused even though
  // the only field is optional.
  expect_refusals(read_bot_info_response,
                  {
                      {R"({"bot":"Daze"})",
                       "invalid type: string \"Daze\", expected struct BotInfoData at line 1 column 13"},
                      {"[]",
                       "invalid length 0, expected struct BotInfoResponse with 1 element at line 1 "
                       "column 2"},
                  });
}

TEST(FeishuRecords, WebSocketEndpointResponse) {
  // The lower-case "url" leaves `data` present with no address in it. 2147483647 is the largest
  // i32, and "code" may come after other keys.
  const std::vector<std::pair<std::string_view, WebSocketEndpointResponse>> reads = {
      {R"({"code":0,"data":{"URL":"wss://x/ws?ticket=1","ClientConfig":{"PingInterval":120}}})",
       {0, std::nullopt, WebSocketEndpointData{"wss://x/ws?ticket=1"}}},
      {R"({"code":0,"data":{"url":"wss://x"}})", {0, std::nullopt, WebSocketEndpointData{}}},
      {R"({"code":-1,"msg":"no"})", {-1, "no", std::nullopt}},
      {R"({"msg":"no","code":2147483647,"data":null})", {2147483647, "no", std::nullopt}},
  };
  expect_reads(read_ws_endpoint_response, reads);
  // A missing `code` is known only at the closing brace, hence column 12. One above the i32
  // maximum is an "invalid value", while a wrong kind of JSON value is an "invalid type".
  expect_refusals(read_ws_endpoint_response,
                  {
                      {R"({"msg":"ok"})", "missing field `code` at line 1 column 12"},
                      {R"({"code":null})", "invalid type: null, expected i32 at line 1 column 12"},
                      {R"({"code":0.0})",
                       "invalid type: floating point `0.0`, expected i32 at line 1 column 11"},
                      {R"({"code":2147483648})",
                       "invalid value: integer `2147483648`, expected i32 at line 1 column 18"},
                      {R"({"code":0,"data":{"URL":1}})",
                       "invalid type: integer `1`, expected a string at line 1 column 25"},
                  });
}

TEST(FeishuRecords, FeishuEvent) {
  const std::string_view message_event = R"({
    "schema": "2.0",
    "header": {"event_id": "e1", "event_type": "im.message.receive_v1", "create_time": "1700000000000"},
    "event": {
      "sender": {"sender_id": {"open_id": "ou_1", "union_id": "on_1"}, "sender_type": "user"},
      "message": {"message_id": "om_1", "chat_id": "oc_1", "chat_type": "group",
                  "message_type": "text", "content": "{\"text\":\"hi\"}", "mentions": []}
    }
  })";
  auto event = read_feishu_event(message_event);
  ASSERT_TRUE(event) << event.error().to_string();
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(event->header, (EventHeader{"e1", "im.message.receive_v1", "1700000000000"}));
  ASSERT_TRUE(event->event && event->event->message);
  // Reading removes one level of escaping and no more: `content` is still JSON text for someone
  // else to parse.
  EXPECT_EQ(event->event->message->content, R"({"text":"hi"})");
  EXPECT_EQ(event->event->message->chat_type, "group");
  EXPECT_EQ(event->event->sender->sender_id, (SenderId{"ou_1", std::nullopt, "on_1"}));

  const std::vector<std::pair<std::string_view, FeishuEvent>> reads = {
      {"{}", {}},
      {R"({"header":{"event_type":"im.message.receive_v1"},"event":null})",
       {EventHeader{std::nullopt, "im.message.receive_v1", std::nullopt}, std::nullopt}},
  };
  expect_reads(read_feishu_event, reads);
  // A create_time written as a number is refused, not converted. For an unexpected map the column
  // is that of the character before its brace: the brace in the second case is at column 32, the
  // error at 31.
  expect_refusals(read_feishu_event,
                  {
                      {R"({"header":{"create_time":1700000000}})",
                       "invalid type: integer `1700000000`, expected a string at line 1 column 35"},
                      {R"({"event":{"message":{"content":{"text":"hi"}}}})",
                       "invalid type: map, expected a string at line 1 column 31"},
                      {R"({"event":{"sender":{"sender_type":{}}}})",
                       "invalid type: map, expected a string at line 1 column 34"},
                  });
}

// Uses EXPECT_TRUE because ASSERT_TRUE needs a function returning void. An absent or null "event"
// gives an empty body.
EventBody body_of(std::string_view event_json) {
  auto event = read_feishu_event(event_json);
  EXPECT_TRUE(event) << event.error().to_string();
  return event->event.value_or(EventBody{});
}

TEST(FeishuRecords, SenderIdTakesTheFirstPresentId) {
  // An empty open_id still wins over user_id, but a null one counts as absent and lets user_id
  // through.
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {R"({"event":{"sender":{"sender_id":{"open_id":"ou","user_id":"u","union_id":"on"}}}})", "ou"},
      {R"({"event":{"sender":{"sender_id":{"user_id":"u","union_id":"on"}}}})", "u"},
      {R"({"event":{"sender":{"sender_id":{"union_id":"on"}}}})", "on"},
      {R"({"event":{"sender":{"sender_id":{"open_id":"","user_id":"u"}}}})", ""},
      {R"({"event":{"sender":{"sender_id":{"open_id":null,"user_id":"u"}}}})", "u"},
      {R"({"event":{"sender":{"sender_type":"user"}}})", ""},
      {R"({"event":{}})", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(sender_id_of(body_of(text)), expected) << text;
}

TEST(FeishuRecords, MessageEventPayload) {
  // The 999 ms show that the timestamp is floored: rounding to the nearest second would end in
  // 124.
  const auto now = std::chrono::system_clock::time_point(1'700'000'123'999ms);
  // The text mixes a quote, a newline, a control character and Chinese, to pin down what gets
  // escaped. The space after \x01 also ends the hex escape.
  const FeishuMessageEvent full = message_event_of(
      body_of(R"({"event":{"sender":{"sender_id":{"user_id":"u1"}},
                  "message":{"message_id":"om_1","chat_id":"oc_1","chat_type":""}}})"),
      "say \"hi\"\n\x01 你好", now);
  EXPECT_EQ(feishu_message_event_to_json(full),
            R"({"message_id":"om_1","chat_id":"oc_1","sender_id":"u1","sender_name":null,)"
            R"("content":"say \"hi\"\n\u0001 你好","chat_type":"","timestamp":1700000123})");

  // With an empty body the ids are empty and chat_type falls back to "p2p", whereas the empty
  // chat_type above was kept.
  const FeishuMessageEvent bare = message_event_of(EventBody{}, "hi", now);
  EXPECT_EQ(bare, (FeishuMessageEvent{"", "", "", std::nullopt, "hi", "p2p", 1'700'000'123}));
}

}  // namespace
}  // namespace vorl::app::feishu
