// The long connection end to end: started through the dispatcher's
// start_feishu against a fake platform (REST) and a fake WebSocket server.
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_state_for_tests.hpp"
#include "app/commands/command_harness_for_tests.hpp"
#include "app/feishu/feishu_test_support_for_tests.hpp"
#include "app/feishu/frame_handler.hpp"
#include "app/feishu/websocket_start.hpp"
#include "testing/fake_ws_server.hpp"
#include "testing/log_capture.hpp"

namespace vorl::app::feishu {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::encoded_frame;
using testing::kAllowedSender;
using testing::event_frame;
using testing::FakeWsServer;
using testing::message_event_json;
using testing::text_content;


// Drives the start_feishu and stop_feishu commands against local fakes and checks what comes out
// on each side: command replies, host events, log lines and the frames the server received. A test
// typically builds a FakeWsServer, calls use to point the endpoints and the platform's routes at
// it, then calls start. That order matters, since use needs the server's URL and start needs the
// endpoints. The fixture collects log lines and host records as the test runs, and TearDown
// searches what they still hold for credentials, so every test here also checks for leaks.
const std::vector<std::string> kFeishuLoggers = {"vorl_agent_lib::feishu::websocket", "vorl_agent_lib::feishu::client",
                                                 "vorl_agent_lib::commands"};

// Looks for the app secret, the token and the WebSocket ticket as plain substrings; an encoded or
// shortened form would not be found.
void expect_no_credential(std::string_view text) {
  for (std::string_view secret : {testing::kFeishuSecret, testing::kFeishuToken, testing::kFeishuTicket}) {
    EXPECT_EQ(text.find(secret), std::string_view::npos) << text;
  }
}

class LongConnectionTest : public ::testing::Test {
 protected:
  // Runs after the test body's locals are gone, its FakeWsServer included. The connection is
  // stopped first and the texts are searched last, so whatever the shutdown itself logs is
  // searched too.
  void TearDown() override {
    (void)commands_.call("stop_feishu");
    // Lets work begun by the commands finish before the shared state is reset beneath it.
    commands_.wait_idle();
    *FEISHU_STATE().write() = std::nullopt;
    // The endpoints outlive the fixture, so they go back to their defaults for the next test.
    set_feishu_endpoints({});
    for (const std::string& line : log_.lines()) expect_no_credential(line);
    for (const auto& record : commands_.host().records()) expect_no_credential(record.data.dump());
  }

  // Points the bridge at `ws` (plain through the test seam, or TLS trusting `ca`).
  void use(const FakeWsServer& ws, bool plain, std::optional<std::string> ca = std::nullopt,
           std::string url = {}) {
    set_feishu_endpoints({.host = platform_.url(), .allow_plain_websocket = plain, .websocket_ca_pem = std::move(ca)});
    testing::route_feishu_platform(
        platform_, url.empty() ? ws.url("/ws?ticket=" + std::string(testing::kFeishuTicket)) : url);
  }

  // Leaves success or failure to the caller, but checks an error text for credentials at once,
  // since the reply is not among what TearDown searches.
  commands::CommandReply start() {
    auto reply = commands_.call("start_feishu", {{"enabled", true},
                                                 {"appId", "cli_a"},
                                                 {"appSecret", testing::kFeishuSecret},
                                                 {"domain", "feishu"},
                                                 {"allowedSenders", {kAllowedSender}}});
    if (!reply) expect_no_credential(reply.error());
    return reply;
  }
  // Gives the reply as raw text, so comparisons also pin the order of the keys. It dereferences
  // the result, so the command must have answered with text.
  std::string status_text() { return *testing::reply_text(commands_.call("get_feishu_status")); }
  std::vector<json> statuses() const { return commands_.host().events("feishu_status"); }
  // Waits up to 5 seconds for at least count status events since the host was last cleared. More
  // than count also passes, so callers compare statuses() afterwards.
  bool wait_for_statuses(std::size_t count) {
    return commands_.host().wait_until(
        [&](const std::vector<testing::HostRecord>& records) {
          return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [](const auto& r) {
                   return r.name == "feishu_status";
                 })) >= count;
        },
        5s);
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  testing::FreshAppState fresh_;
  testing::LogCapture log_{kFeishuLoggers};
  testing::FakeHttpServer platform_;
  testing::CommandHarness commands_;
};

// The payloads of the feishu_status event. The disconnected one has a null error even where
// get_feishu_status reports a reason such as "Disconnected".
const json kConnected = {{"connected", true}, {"bot_name", "Daze"}, {"bot_open_id", "ou_bot"}, {"error", nullptr}};
const json kDisconnected = {{"connected", false}, {"bot_name", nullptr}, {"bot_open_id", nullptr}, {"error", nullptr}};

TEST_F(LongConnectionTest, AnswersDataFramesInOrderByteForByte) {
  FakeWsServer ws;
  use(ws, true);
  ASSERT_EQ(testing::reply_json(start()), json());
  EXPECT_EQ(statuses(), std::vector<json>{kConnected});
  // Comparing json objects ignores key order, so the text is compared as well.
  EXPECT_EQ(commands_.host().event_texts("feishu_status"),
            std::vector<std::string>{R"({"connected":true,"bot_name":"Daze","bot_open_id":"ou_bot","error":null})"});
  EXPECT_EQ(ws.targets(), std::vector<std::string>{"/ws?ticket=" + std::string(testing::kFeishuTicket)});

  // Each frame is paired with the code its answer must carry. The middle one, built with nullopt
  // and the sum and seq headers, is to be answered with 500, and the frames around it still with
  // 200.
  const std::vector<std::pair<Frame, int>> sent = {
      {Frame{.seq_id = 1, .method = kDataMethod, .headers = {{"type", "pong"}}}, 200},
      {event_frame(std::nullopt, {{"sum", "1"}, {"seq", "0"}, {"trace", "t"}}), 500},
      {event_frame(message_event_json(kAllowedSender, "oc_1", text_content("hello"))), 200},
  };
  for (const auto& [frame, code] : sent) ASSERT_TRUE(ws.send_binary(encoded_frame(frame)));
  // Neither this control frame nor the text message after it may be answered. The ping is sent
  // last, so its pong shows that the client has read past both.
  ASSERT_TRUE(ws.send_binary(encoded_frame(Frame{.method = kControlMethod, .headers = {{"type", "ping"}}})));
  ASSERT_TRUE(ws.send_text("ééé"));
  ASSERT_TRUE(ws.send_ping("ab"));
  ASSERT_TRUE(ws.wait_for_pongs(1));
  ASSERT_TRUE(ws.wait_for_binaries(sent.size()));

  const auto acks = ws.binaries();
  ASSERT_EQ(acks.size(), sent.size()) << "the control frame and the text get no answer";
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // Comparing by index checks the order of the answers as well as their bytes.
    EXPECT_EQ(acks[i], encoded_frame(build_response_frame(sent[i].first, sent[i].second))) << i;
    auto ack = decode_frame(acks[i]);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->payload, testing::ack(sent[i].second));
    EXPECT_EQ(ack->payload->size(), 37u);
    // The second frame was sent with sum and seq, and its answer must not echo them.
    for (const auto& header : ack->headers) EXPECT_TRUE(header.key != "sum" && header.key != "seq");
  }
  EXPECT_EQ(ws.pongs(), std::vector<std::string>{"ab"});
  EXPECT_TRUE(ws.texts().empty());
  // Of the three data frames only the one with a real message event reaches the host.
  EXPECT_EQ(commands_.host().events("feishu_message").size(), 1u);
  // The text has three characters of two UTF-8 bytes each, hence 6 bytes.
  EXPECT_TRUE(log_.contains("warning Received unexpected text message: 6 bytes"));
  EXPECT_TRUE(log_.contains("debug Received ping: [97, 98]"));
  // The URL is logged without its query, which is where the ticket sits.
  EXPECT_TRUE(log_.contains("info Connecting to Feishu WebSocket: " + ws.url("/ws") + "..."));
}

TEST_F(LongConnectionTest, TheServerEndingTheConnectionRunsTheEndSequence) {
  FakeWsServer ws;
  use(ws, true);
  // Pairs the start of the expected log line with the server call that causes it: a close frame,
  // an end of stream, and a dropped connection. Only the beginning is matched, because an error
  // line goes on with a detail that is not pinned here.
  const std::vector<std::pair<std::string, bool (FakeWsServer::*)(std::chrono::milliseconds)>> endings = {
      {"info WebSocket connection closed by server", &FakeWsServer::send_close},
      {"info WebSocket stream ended", &FakeWsServer::send_eof},
      {"error WebSocket error: ", &FakeWsServer::drop},
  };
  for (const auto& [line, end] : endings) {
    // Without this the events of the previous round would satisfy the wait for two statuses. The
    // log is not cleared, but each round looks for a different line.
    commands_.host().clear();
    ASSERT_EQ(testing::reply_json(start()), json()) << line;
    ASSERT_TRUE((ws.*end)(5s)) << line;
    ASSERT_TRUE(wait_for_statuses(2)) << line;
    EXPECT_EQ(statuses(), (std::vector<json>{kConnected, kDisconnected})) << line;
    EXPECT_EQ(status_text(), R"({"connected":false,"bot_name":null,"bot_open_id":null,"error":"Disconnected"})");
    // The flag has to be down again here, as the next round calls start_feishu on the same state.
    EXPECT_FALSE(FEISHU_RUNNING().load()) << line;
    const auto lines = log_.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.starts_with(line); }))
        << line;
  }
  EXPECT_TRUE(log_.contains("info Feishu WebSocket stopped"));
}

TEST_F(LongConnectionTest, AFailedConnectFailsTheStartAndKeepsTheStatus) {
  FakeWsServer ws;
  struct Case {
    std::string url;
    bool plain;
    std::string error_start;
  };
  // In turn: a port where no server is expected, a ws URL while plain connections are off, a
  // scheme that is not WebSocket, and a wss URL without a host.
  const std::vector<Case> cases = {
      {"ws://127.0.0.1:1/ws?ticket=" + std::string(testing::kFeishuTicket), true, "WebSocket connection failed: "},
      {ws.url("/ws?ticket=x"), false, "WebSocket connection failed: unsupported URL scheme: ws"},
      {"https://127.0.0.1/ws", true, "WebSocket connection failed: unsupported URL scheme: https"},
      {"wss:///path", true, "WebSocket connection failed: "},
  };
  for (const Case& c : cases) {
    commands_.host().clear();
    // Taken before the attempt, so the check holds whatever the status was, and a failed start
    // must leave it as it found it.
    const std::string before = status_text();
    use(ws, c.plain, std::nullopt, c.url);
    auto reply = start();
    ASSERT_FALSE(reply) << c.url;
    EXPECT_TRUE(reply.error().starts_with(c.error_start)) << reply.error();
    EXPECT_TRUE(statuses().empty()) << c.url;
    EXPECT_EQ(status_text(), before);
    EXPECT_FALSE(FEISHU_RUNNING().load());
  }
  // The second case names this running server, so zero connections shows that the scheme was
  // refused before any dialing.
  EXPECT_EQ(ws.connections_accepted(), 0u);
}

// Whatever shape the endpoint's reply takes, the ticket in its URL reaches
// neither the start's error nor a log line (TearDown reads them all again).
TEST_F(LongConnectionTest, TheTicketStaysOutOfEveryTextMadeFromTheEndpointReply) {
  const std::string ticket = "?ticket=" + std::string(testing::kFeishuTicket);
  const std::string url = "ws://127.0.0.1:1/ws" + ticket;
  // In JSON "\/" stands for "/", so this decodes to the same URL while its raw bytes differ. A
  // search for the plain URL in the raw body would miss it.
  const std::string escaped = R"(ws:\/\/127.0.0.1:1\/ws)" + ticket;
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;
  };
  // The expected errors keep the URL up to its query and lose the ticket. Columns are counted in
  // the body as received, ticket included: the three backslashes of the escaped URL move the
  // column from 60 to 63.
  const std::vector<Case> cases = {
      {"the data is the URL itself", 200, R"({"code":0,"data":")" + url + R"("})",
       "Failed to get WebSocket URL: Failed to parse WebSocket response: invalid type: string "
       "\"ws://127.0.0.1:1/ws\", expected struct WebSocketEndpointData at line 1 column 60"},
      {"the URL with its slashes escaped", 200, R"({"code":0,"data":")" + escaped + R"("})",
       "Failed to get WebSocket URL: Failed to parse WebSocket response: invalid type: string "
       "\"ws://127.0.0.1:1/ws\", expected struct WebSocketEndpointData at line 1 column 63"},
      {"the data is a list of URLs", 200, R"({"code":0,"data":[")" + url + R"(",")" + url + R"("]})",
       "Failed to get WebSocket URL: Failed to parse WebSocket response: trailing characters at line 1 column 63"},
      {"the URL under a key the reader does not know", 200, R"({"code":0,"data":{"url":")" + url + R"("}})",
       "Failed to get WebSocket URL: No WebSocket URL in response"},
      {"the URL in a refusal's message", 200, R"({"code":1,"msg":"use )" + url + R"( instead"})",
       "Failed to get WebSocket URL: WebSocket endpoint error code 1: use ws://127.0.0.1:1/ws instead"},
      {"the URL in the page of another status", 502, "<a href='" + url + "'>retry</a>",
       "Failed to get WebSocket URL: WebSocket endpoint returned status 502 Bad Gateway: "
       "<a href='ws://127.0.0.1:1/ws'>retry</a>"},
  };
  set_feishu_endpoints({.host = platform_.url(), .allow_plain_websocket = true});
  testing::route_feishu_platform(platform_, url);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the endpoint's reply for this case, while the other routes set above stay in place.
    platform_.route("/callback/ws/endpoint", testing::Reply::text(c.status, c.body, "application/json"));
    auto reply = start();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
    // TearDown would find a leak too, but only here does the trace name the case that caused it.
    for (const std::string& line : log_.lines()) expect_no_credential(line);
  }
  // The response body is logged as well, and there too only the query is cut out of the URL.
  EXPECT_TRUE(
      log_.contains(R"(info WebSocket endpoint response status: 200 OK, body: {"code":0,"data":"ws://127.0.0.1:1/ws"})"));
}

TEST_F(LongConnectionTest, TlsTrustsOnlyTheRightCaAndName) {
  // Issued for localhost like the server's own certificate, so in the last case the name is right
  // and only the CA is wrong.
  const testing::TestCertificates stranger = testing::make_test_certificates("localhost");
  struct Case {
    std::string name;
    std::string certificate_name;
    bool trust_server_ca;
    bool connects;
  };
  const std::vector<Case> cases = {
      {"test CA, certificate for localhost", "localhost", true, true},
      {"certificate for another name", "other.example", true, false},
      {"untrusted CA", "localhost", false, false},
  };
  for (const Case& c : cases) {
    FakeWsServer ws({.tls = true, .certificate_name = c.certificate_name});
    // Plain connections stay off, so a connect that succeeds must have gone through TLS.
    use(ws, false, c.trust_server_ca ? ws.ca_pem() : stranger.ca_pem);
    auto reply = start();
    EXPECT_EQ(reply.has_value(), c.connects) << c.name << ": " << (reply ? "" : reply.error());
    if (!reply) {
      EXPECT_TRUE(reply.error().starts_with("WebSocket connection failed: ")) << reply.error();
      continue;
    }
    // A successful start shows only the handshake; an answered frame shows that data passes both
    // ways.
    ASSERT_TRUE(ws.send_binary(encoded_frame(event_frame("{}"))));
    ASSERT_TRUE(ws.wait_for_binaries(1)) << c.name;
    (void)commands_.call("stop_feishu");
  }
}

// Stops the connection at varying moments over 50 rounds, then checks that one further start
// handles a message exactly once.
TEST_F(LongConnectionTest, StopAndRestartLeaveOneLiveConnection) {
  FakeWsServer ws;
  use(ws, true);
  app_state().run->lock()->is_streaming = true;  // messages are queued: each reaches the chat once
  // The fixed seed repeats the same delays of 0 to 5 ms on each run with the same standard
  // library.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> delay_ms(0, 5);
  for (std::size_t round = 1; round <= 50; ++round) {
    ASSERT_EQ(testing::reply_json(start()), json()) << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    // Even rounds put a frame in flight, so a stop may fall before, during or after its handling;
    // odd rounds stop an idle connection.
    if (round % 2 == 0) {
      ASSERT_TRUE(ws.send_binary(encoded_frame(event_frame("{}"))));
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    }
    const auto stopped_at = std::chrono::steady_clock::now();
    ASSERT_EQ(testing::reply_json(commands_.call("stop_feishu")), json());
    // The server's count of closes adds up over the rounds, so round 7 waits for the seventh
    // close.
    ASSERT_TRUE(ws.wait_for_closes(round, 1s)) << round;
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 1s);
    EXPECT_EQ(status_text(), R"({"connected":false,"bot_name":null,"bot_open_id":null,"error":"Stopped"})");
  }
  ASSERT_EQ(testing::reply_json(start()), json());
  ASSERT_TRUE(ws.wait_for_open_connections(1));
  // Answers from the even rounds are still counted, and a stop may have overtaken some of them, so
  // the wait below builds on the count found here instead of a fixed number.
  const std::size_t acked = ws.binaries().size();
  ASSERT_TRUE(ws.send_binary(encoded_frame(event_frame(message_event_json(kAllowedSender, "oc_1", text_content("once"))))));
  ASSERT_TRUE(ws.wait_for_binaries(acked + 1));
  // The busy reply follows the ack.
  for (int i = 0; i < 500 && testing::sent_texts(platform_).empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ws.open_connections(), 1u);
  // Equality with a one-element queue catches a message handled twice as well as one that was
  // lost.
  EXPECT_EQ(app_state().run->lock()->queue,
            (std::deque<chat::QueuedMessage>{{"once", chat::Origin::feishu("oc_1")}}));
  EXPECT_EQ(testing::sent_texts(platform_),
            (std::vector<std::pair<std::string, std::string>>{{"oc_1", std::string(kQueuedReply)}}));
  // The log covers all the rounds, so no stop may have left a response trying to go out on a
  // closed connection.
  EXPECT_FALSE(log_.contains("WebSocket not connected"));
  EXPECT_FALSE(log_.contains("Failed to send response"));
  app_state().run->lock()->is_streaming = false;
}

}  // namespace
}  // namespace vorl::app::feishu
