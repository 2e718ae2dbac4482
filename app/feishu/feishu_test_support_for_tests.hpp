// Test support for the Feishu bridge: frames as the platform sends them,
// message events, and the REST replies of a platform at a fake server.
// Header only, so nothing of it is linked into the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/feishu/client.hpp"
#include "app/feishu/frame_codec.hpp"
#include "testing/fake_http_server.hpp"

namespace vorl::testing {

inline constexpr std::string_view kFeishuSecret = "app-secret-value";
inline constexpr std::string_view kFeishuToken = "t-token-value-1";
inline constexpr std::string_view kFeishuTicket = "ticket-value-1";
// The one sender the tests' allow-lists name.
inline constexpr std::string_view kAllowedSender = "ou_allowed";

inline std::string encoded_frame(const app::feishu::Frame& frame) {
  std::string out;
  EXPECT_TRUE(encode_frame(frame, out));
  return out;
}

inline app::feishu::Frame event_frame(std::optional<std::string> payload,
                                      std::vector<app::feishu::FrameHeader> extra_headers = {}) {
  app::feishu::Frame frame{.seq_id = 11, .log_id = 22, .service = 3, .method = app::feishu::kDataMethod};
  frame.headers.push_back({"type", "event"});
  for (auto& header : extra_headers) frame.headers.push_back(std::move(header));
  frame.payload = std::move(payload);
  return frame;
}

// A message event's JSON: `content` is the message's content text.
inline std::string message_event_json(std::string_view sender, std::string_view chat, std::string_view content,
                                      std::string_view event_type = "im.message.receive_v1") {
  const nlohmann::json event = {
      {"header", {{"event_id", "ev_1"}, {"event_type", event_type}}},
      {"event",
       {{"sender", {{"sender_id", {{"open_id", sender}}}, {"sender_type", "user"}}},
        {"message",
         {{"message_id", "om_1"}, {"chat_id", chat}, {"chat_type", "group"}, {"message_type", "text"},
          {"content", content}}}}}};
  return event.dump();
}

inline std::string text_content(std::string_view text) { return nlohmann::json{{"text", text}}.dump(); }

inline std::string ack(int code) { return fmt::format(R"({{"code":{},"data":null,"headers":{{}}}})", code); }

// The REST routes of a platform whose token, bot information and long
// connection endpoint all answer, and whose message sends succeed.
inline void route_feishu_platform(FakeHttpServer& server, const std::string& ws_url) {
  auto json_reply = [](std::string body) { return Reply::text(200, std::move(body), "application/json"); };
  server.route("/open-apis/auth/v3/tenant_access_token/internal",
               json_reply(fmt::format(R"({{"code":0,"tenant_access_token":"{}","expire":7200}})", kFeishuToken)));
  server.route("/open-apis/bot/v3/info", json_reply(R"({"code":0,"bot":{"app_name":"Daze","open_id":"ou_bot"}})"));
  server.route("/callback/ws/endpoint",
               json_reply(nlohmann::json{{"code", 0}, {"data", {{"URL", ws_url}}}}.dump()));
  server.route("/open-apis/im/v1/messages", json_reply(R"({"code":0,"data":{"message_id":"om_sent"}})"));
}

// The texts sent to chats through the REST fake, as (chat id, text).
inline std::vector<std::pair<std::string, std::string>> sent_texts(const FakeHttpServer& server) {
  std::vector<std::pair<std::string, std::string>> sent;
  for (const auto& request : server.requests()) {
    if (!request.target.starts_with("/open-apis/im/v1/messages")) continue;
    const auto body = nlohmann::json::parse(request.body);
    sent.emplace_back(body["receive_id"].get<std::string>(),
                      nlohmann::json::parse(body["content"].get<std::string>())["text"].get<std::string>());
  }
  return sent;
}

}  // namespace vorl::testing
