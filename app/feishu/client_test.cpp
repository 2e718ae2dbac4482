/*
 * Exercises the platform client against a fake HTTP server, checking both the requests it sends
 * and what it makes of the replies. The fixture supplies that server, a clock the tests move by
 * hand and a log capture. Tests either call a client directly or install it in the process-wide
 * slot and go through send_text_message. The slot outlives a test, so it is emptied before and
 * after each one. Captured log lines are searched for the secret and the token at teardown, so a
 * leak fails the test that caused it.
 */
#include "app/feishu/client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "testing/fake_http_server.hpp"
#include "testing/log_capture.hpp"

namespace vorl::app::feishu {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::Reply;

constexpr std::string_view kSecret = "app-secret-value";
// TokenFailures spells this value out in its replies, so the two must change together; otherwise
// the leak checks would search for a token that was never served.
constexpr std::string_view kToken = "t-token-value-1";

constexpr std::string_view kTokenPath = "/open-apis/auth/v3/tenant_access_token/internal";
constexpr std::string_view kBotPath = "/open-apis/bot/v3/info";
constexpr std::string_view kSendPath = "/open-apis/im/v1/messages";

Reply json_reply(int status, std::string body) {
  return Reply::text(status, std::move(body), "application/json");
}

// `expire` is pasted in raw right after the token, so it must be empty or start with its own
// comma: `,"expire":7200` yields a valid object, and "" leaves the member out altogether.
std::string token_body(std::string_view expire) {
  return fmt::format(R"({{"code":0,"msg":"ok","tenant_access_token":"{}"{}}})", kToken, expire);
}

void expect_no_secret(std::string_view text) {
  EXPECT_EQ(text.find(kSecret), std::string_view::npos) << text;
  EXPECT_EQ(text.find(kToken), std::string_view::npos) << text;
}

// Every test runs under a capture of the client's log at trace level; no line
// may hold the app secret or a token.
class FeishuClientTest : public ::testing::Test {
 protected:
  void SetUp() override { *FEISHU_STATE().write() = std::nullopt; }
  void TearDown() override {
    *FEISHU_STATE().write() = std::nullopt;
    // The lines are checked only after the test body has run, so this covers what the client
    // logged along the way, including at debug and trace level.
    for (const std::string& line : log_.lines()) expect_no_secret(line);
  }

  FeishuEndpoints endpoints() const { return FeishuEndpoints{.host = server_.url()}; }

  // The client's clock reads now_ through `this`, so a client must not outlive the fixture. One
  // placed in the slot is dropped by TearDown, while the fixture still exists.
  FeishuClient make_client(FeishuEndpoints endpoints) {
    auto client = FeishuClient::create({"a", std::string(kSecret), "feishu", true},
                                       std::move(endpoints), [this] { return now_.load(); });
    EXPECT_TRUE(client) << client.error();
    return std::move(*client);
  }
  FeishuClient make_client() { return make_client(endpoints()); }

  void install(FeishuClient client) { *FEISHU_STATE().write() = std::move(client); }

  // Matches by prefix so that a send, whose target carries a query string, still counts under its
  // bare path. The count covers the whole test, so a loop over cases has to subtract what was
  // there before.
  std::size_t requests_to(std::string_view path) const {
    std::size_t count = 0;
    for (const auto& request : server_.requests())
      if (request.target.starts_with(path)) ++count;
    return count;
  }

  // Returns the error text after checking that it leaks nothing. An unexpected success is recorded
  // as a failure and gives an empty string, so the caller's comparison fails as well instead of
  // reading an error that isn't there.
  template <class T>
  std::string error_of(const std::expected<T, std::string>& result) {
    EXPECT_FALSE(result);
    if (result) return {};
    expect_no_secret(result.error());
    return result.error();
  }

  FakeHttpServer server_;
  // Atomic because a send may run on another thread and read the clock there, as in the timeout
  // test.
  std::atomic<std::int64_t> now_{1'000'000};
  testing::LogCapture log_{{"vorl_agent_lib::feishu::client"}};
};

TEST_F(FeishuClientTest, TokenAndBotInfoRequests) {
  server_.route(std::string(kTokenPath), json_reply(200, token_body(R"(,"expire":7200)")));
  server_.route(std::string(kBotPath),
                json_reply(200, R"({"code":0,"bot":{"app_name":"Daze","open_id":"ou_1"}})"));
  FeishuClient client = make_client();

  auto bot = client.get_bot_info();
  ASSERT_TRUE(bot) << bot.error();
  EXPECT_EQ(*bot, (BotIdentity{"Daze", "ou_1"}));

  // One get_bot_info call makes two requests: a client without a token fetches one first, then
  // uses it as the bearer of the second.
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, kTokenPath);
  EXPECT_EQ(requests[0].body, fmt::format(R"({{"app_id":"a","app_secret":"{}"}})", kSecret));
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].target, kBotPath);
  EXPECT_EQ(requests[1].header("Authorization"), fmt::format("Bearer {}", kToken));
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(server_.connections_accepted(), 1u);  // one pooled connection
  EXPECT_TRUE(log_.contains("info Token obtained, expires in 7200s (will refresh 180s before)"));
  EXPECT_TRUE(log_.contains("info Bot info: name=Daze, open_id=ou_1"));
}

TEST_F(FeishuClientTest, BotInfoReplies) {
  server_.route(std::string(kTokenPath), json_reply(200, token_body("")));
  const std::vector<std::pair<std::string, std::expected<BotIdentity, std::string>>> cases = {
      {R"({"code":99991663,"msg":"invalid access token"})", BotIdentity{"Bot", ""}},
      {R"({"bot":{"open_id":"ou_2"}})", BotIdentity{"Bot", "ou_2"}},
      {"<html>busy</html>", std::unexpected("Failed to parse bot info response: expected value at "
                                            "line 1 column 1")},
  };
  for (const auto& [body, expected] : cases) {
    // Status 503 throughout shows that the body alone decides the result: a JSON object yields an
    // identity even with a nonzero code, with "Bot" and an empty id filling the gaps, and only
    // unparsable text is an error.
    server_.route(std::string(kBotPath), Reply::text(503, body));
    FeishuClient client = make_client();
    EXPECT_EQ(client.get_bot_info(), expected) << body;
  }
  EXPECT_TRUE(log_.contains("info Bot info response status: 503 Service Unavailable, body: <html>"));
}

TEST_F(FeishuClientTest, TokenCacheFollowsTheExpiry) {
  struct Case {
    std::string_view expire;  // the reply's member, or nothing
    std::int64_t lifetime;     // what the client takes
    // The boundary is strict: 181 s left still uses the cache, 180 s does not.
    std::int64_t left;         // seconds of it left at the second call
    bool refreshed;
  };
  const std::vector<Case> cases = {
      {R"(,"expire":7200)", 7200, 181, false},
      {R"(,"expire":7200)", 7200, 180, true},
      {"", 7200, 181, false},
      {"", 7200, 180, true},
      {R"(,"expire":null)", 7200, 181, false},
      {R"(,"expire":181)", 181, 181, false},
      {R"(,"expire":180)", 180, 180, true},
      {R"(,"expire":-5)", -5, -5, true},
  };
  for (const Case& c : cases) {
    server_.route(std::string(kTokenPath), json_reply(200, token_body(c.expire)));
    log_.clear();
    // The server keeps the requests of earlier cases, so only the difference belongs to this one.
    const std::size_t before = requests_to(kTokenPath);
    now_ = 1'000'000;
    FeishuClient client = make_client();
    ASSERT_EQ(client.get_tenant_access_token(), std::string(kToken));
    // Puts the clock `left` seconds before the expiry. With a lifetime of 7200 and 181 left it
    // reads 1,007,019 against an expiry of 1,007,200. With -5 and -5 it stays at 1,000,000, where
    // the token is already 5 s past its end.
    now_ = 1'000'000 + c.lifetime - c.left;
    ASSERT_EQ(client.get_tenant_access_token(), std::string(kToken));
    EXPECT_EQ(requests_to(kTokenPath) - before, c.refreshed ? 2u : 1u) << c.expire << " " << c.left;
    // The first call also fetches a token but must not log this line, which is reserved for
    // replacing a cached one.
    EXPECT_EQ(log_.contains("info Token expired, refreshing..."), c.refreshed) << c.expire;
    if (!c.refreshed) {
      EXPECT_TRUE(log_.contains(fmt::format("Using cached token, expires in {}s", c.left)));
    }
  }
}

TEST_F(FeishuClientTest, TokenFailures) {
  // Reply text quoted in an error has the token masked, in JSON and in form-style text alike.
  // Parse positions still refer to the reply as received: column 56 is the closing quote of "7200"
  // with the 15-character token in place.
  const std::vector<std::pair<Reply, std::string>> cases = {
      {json_reply(500, token_body("")),
       R"(Token API returned status 500 Internal Server Error: {"code":0,"msg":"ok","tenant_access_token":"***"})"},
      {Reply::text(400, "tenant_access_token=t-token-value-1&x=1"),
       "Token API returned status 400 Bad Request: tenant_access_token=***&x=1"},
      {json_reply(200, R"({"code":10003,"msg":"invalid app_secret"})"),
       "No tenant_access_token in response"},
      {json_reply(200, R"({"tenant_access_token":"t-token-value-1","expire":"7200"})"),
       "Failed to parse token response: invalid type: string \"7200\", expected i64 at line 1 "
       "column 56"},
      {json_reply(200, ""), "Failed to parse token response: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [reply, expected] : cases) {
    server_.route(std::string(kTokenPath), reply);
    // A new client for each case, so that no cached token can skip the request under test.
    FeishuClient client = make_client();
    EXPECT_EQ(error_of(client.get_bot_info()), expected);
  }
  // A failed token request ends the call before the bot endpoint is contacted.
  EXPECT_EQ(requests_to(kBotPath), 0u);
  EXPECT_TRUE(log_.contains(
      R"(error No tenant_access_token in response: {"code":10003,"msg":"invalid app_secret"})"));
  EXPECT_TRUE(log_.contains(R"(raw: {"tenant_access_token":"***","expire":"7200"})"));
}

TEST_F(FeishuClientTest, SendTextMessageRequest) {
  server_.route(std::string(kTokenPath), json_reply(200, token_body("")));
  server_.route(std::string(kSendPath), json_reply(200, R"({"code":0,"data":{"message_id":"om_1"}})"));
  install(make_client());

  // The text is JSON inside a JSON string, so it is escaped twice: a quote becomes \" in the inner
  // object and \\\" in the body. The logged 12 chars count the raw text, with the newline as one.
  EXPECT_EQ(send_text_message("oc_1", "say \"hi\"\nbye"), "om_1");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/open-apis/im/v1/messages?receive_id_type=chat_id");
  EXPECT_EQ(requests[1].header("Authorization"), fmt::format("Bearer {}", kToken));
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].body,
            R"({"content":"{\"text\":\"say \\\"hi\\\"\\nbye\"}","msg_type":"text","receive_id":"oc_1"})");
  EXPECT_TRUE(log_.contains("info Sending Feishu reply to chat oc_1: 12 chars"));
  EXPECT_TRUE(log_.contains("info Feishu reply sent successfully: om_1"));
}

TEST_F(FeishuClientTest, SendReplies) {
  server_.route(std::string(kTokenPath), json_reply(200, token_body("")));
  install(make_client());
  // A missing code or 0.0 counts as success, and a message id that is absent or not a string
  // becomes "". A nonzero code is an error even under status 200, and its text lists the members
  // in sorted order, not as they were received.
  const std::vector<std::pair<Reply, std::expected<std::string, std::string>>> cases = {
      {json_reply(200, R"({"code":0,"data":{"message_id":"om_2"}})"), "om_2"},
      {json_reply(200, R"({"code":0,"msg":"success"})"), ""},
      {json_reply(200, R"({"data":{"message_id":5}})"), ""},
      {json_reply(200, R"({"code":0.0,"data":{}})"), ""},
      {json_reply(200, R"({"msg":"Bot is not in the chat","code":230002})"),
       std::unexpected(R"(Feishu API error: {"code":230002,"msg":"Bot is not in the chat"})")},
      {json_reply(400, R"({"msg":"invalid receive_id", "code":99992402})"),
       std::unexpected(R"(Feishu API error: {"code":99992402,"msg":"invalid receive_id"})")},
      {Reply::text(400, "<html>Bad Request</html>", "text/html"),
       std::unexpected("Failed to parse send message response: expected value at line 1 column 1")},
  };
  for (const auto& [reply, expected] : cases) {
    server_.route(std::string(kSendPath), reply);
    EXPECT_EQ(send_text_message("oc_1", "hi"), expected);
  }
  // All the sends share the installed client and the clock stands still, so the first token serves
  // every case.
  EXPECT_EQ(requests_to(kTokenPath), 1u);
  EXPECT_TRUE(log_.contains(
      R"(error Feishu API error: status=200 OK, response=Object {"code": Number(230002), )"));
  EXPECT_TRUE(log_.contains("error Failed to send Feishu reply: Feishu API error: "));
}

TEST_F(FeishuClientTest, SendBeforeAnyStart) {
  EXPECT_EQ(error_of(send_text_message("oc_1", "hi")), "Feishu client not initialized");
  EXPECT_TRUE(log_.contains("error Feishu client not initialized"));
}

TEST_F(FeishuClientTest, DomainSelectsThePlatform) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"lark", kLarkHost}, {"Lark", kFeishuHost}, {"lark ", kFeishuHost},
      {"", kFeishuHost},   {"feishu", kFeishuHost},
  };
  // The match is exact: a capital letter or a trailing space falls back to the Feishu host.
  for (const auto& [domain, host] : cases) EXPECT_EQ(platform_host(domain, {}), host) << domain;
  // A host given in the endpoints wins over the domain.
  EXPECT_EQ(platform_host("lark", endpoints()), server_.url());
}

TEST_F(FeishuClientTest, SilentPlatformTimesOutAndReleasesTheState) {
  server_.route(std::string(kTokenPath), Reply::silent());
  FeishuEndpoints quick = endpoints();
  quick.connect_timeout = 300ms;
  quick.total_timeout = 300ms;
  install(make_client(quick));

  const auto started = std::chrono::steady_clock::now();
  // The send needs its own thread because it holds the slot's write lock while it waits for a
  // reply that never comes.
  auto send = std::async(std::launch::async, [] { return send_text_message("oc_1", "hi"); });
  // Once the server has seen the request, the send is known to hold the lock, so the reader
  // started next really has to queue.
  ASSERT_TRUE(server_.wait_for_requests(1, 5s));
  // A status reader queued behind the send gets through once the send gives up.
  auto reader = std::async(std::launch::async, [] { return FEISHU_STATE().read()->has_value(); });
  ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(reader.get());
  const std::string error = error_of(send.get());
  // Far above the 300 ms limits yet below the default 30 s, so it fails if the shorter limits are
  // ignored.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(error.starts_with("Failed to request token: ")) << error;
  EXPECT_NE(error.find("timed out"), std::string::npos) << error;
}

}  // namespace
}  // namespace vorl::app::feishu
