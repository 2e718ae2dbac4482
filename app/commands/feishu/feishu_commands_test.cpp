// The five Feishu commands through the dispatcher, against a fake platform,
// a fake WebSocket server, settings in a fake home and an in-memory
// credential store; and a Feishu chat end to end with the fake model server.
#include "app/commands/feishu/feishu_commands.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "app/app_state_for_tests.hpp"
#include "app/chat/chat_backend_for_tests.hpp"
#include "app/chat/feishu_reply.hpp"
#include "app/commands/command_harness_for_tests.hpp"
#include "app/feishu/feishu_test_support_for_tests.hpp"
#include "app/feishu/frame_handler.hpp"
#include "app/feishu/websocket_start.hpp"
#include "app/settings_slot.hpp"
#include "core/config/credential_store.hpp"
#include "core/config/credentials.hpp"
#include "core/config/paths.hpp"
#include "core/config/settings_store.hpp"
#include "testing/fake_ws_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::reply_json;
using testing::reply_text;

// The value the leak check below looks for, so a start made with the default arguments sends the
// very secret whose absence the logs are checked for.
constexpr std::string_view kSecret = testing::kFeishuSecret;
// Compared with the whole request target, so a token request with a query string would not be
// counted.
constexpr std::string_view kTokenPath = "/open-apis/auth/v3/tenant_access_token/internal";

// The arguments use the command's camelCase keys, while the saved record uses snake_case (`appId`
// becomes `app_id`). Tests take a copy and change or erase a single key. An empty `secret` asks
// the start to keep the stored one.
json start_args(bool enabled = true, std::string_view secret = kSecret) {
  return {{"enabled", enabled}, {"appId", "cli_a"}, {"appSecret", secret}, {"domain", "feishu"},
          {"allowedSenders", {"ou_allowed"}}};
}

// Looks for each of the three credentials and prints the whole text on a hit. EXPECT keeps the
// loop going, so a text that holds two of them fails twice.
void expect_no_credential(std::string_view text) {
  for (std::string_view secret : {testing::kFeishuSecret, testing::kFeishuToken, testing::kFeishuTicket}) {
    EXPECT_EQ(text.find(secret), std::string_view::npos) << text;
  }
}

// The platform, the long connection and the credential store of every test here.
class FeishuBridgeFixture {
 public:
  // Points the process-wide credential store and endpoints at the fakes before a test calls its
  // first command. The WebSocket address given to the platform's routes carries the ticket, so a
  // log line that quotes the address whole would fail the check in the destructor.
  FeishuBridgeFixture() {
    core::config::install_credential_store(store_);
    feishu::set_feishu_endpoints({.host = platform_.url(), .allow_plain_websocket = true});
    testing::route_feishu_platform(platform_, ws_.url("/ws?ticket=" + std::string(testing::kFeishuTicket)));
  }
  // Puts the process-wide state back, or the next test would start with this one's client,
  // endpoints and store. The connection is stopped first, while both fake servers still live:
  // members are destroyed only after this body has run.
  ~FeishuBridgeFixture() {
    feishu::stop_feishu_websocket();
    *feishu::FEISHU_STATE().write() = std::nullopt;
    feishu::set_feishu_endpoints({});
    chat::set_feishu_reply_sender(nullptr);
    core::config::install_credential_store(nullptr);
    // Read last, so what the stop itself logs is checked too.
    for (const std::string& line : log_.lines()) expect_no_credential(line);
  }

  // A token request's body holds the app id and the secret, which makes it the place to see which
  // secret a start really used.
  std::vector<std::string> token_bodies() const {
    std::vector<std::string> bodies;
    for (const auto& request : platform_.requests())
      if (request.target == kTokenPath) bodies.push_back(request.body);
    return bodies;
  }
  // Polls every 10 ms, for about ten seconds at the longest. It returns at `count` texts or more,
  // so a test that wants an exact number compares `sent_texts` afterwards.
  bool wait_for_sent(std::size_t count) const {
    for (int i = 0; i < 1000; ++i) {
      if (testing::sent_texts(platform_).size() >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Set by its initializer, before the constructor body installs it. The test keeps its own
  // pointer and can look at the entries directly.
  std::shared_ptr<core::config::MemoryCredentialStore> store_ = std::make_shared<core::config::MemoryCredentialStore>();
  testing::LogCapture log_{{"vorl_agent_lib::feishu::websocket", "vorl_agent_lib::feishu::client",
                            "vorl_agent_lib::commands"}};
  testing::FakeHttpServer platform_;
  testing::FakeWsServer ws_;
};

// The base is built before the members here, so the fake platform and the store are in place when
// the harness is made. On the way out the home, the state and the harness go first, so the base's
// destructor must not need them.
class FeishuCommandsTest : public ::testing::Test, protected FeishuBridgeFixture {
 protected:
  // settings.json as `text`, loaded into the settings field as initialisation does.
  void load_settings(const std::string& text) {
    // An output stream does not create missing folders.
    std::filesystem::create_directories(core::config::settings_path().parent_path());
    // The stream is a temporary, closed at the end of this statement, so the load on the next line
    // reads the complete file.
    std::ofstream(core::config::settings_path()) << text;
    auto loaded = core::config::load_settings();
    // A failure leaves only this helper, not the test that called it; the slot then keeps its
    // former value.
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    *settings_slot().lock() = std::move(*loaded);
  }
  // Parses the file again at each call, so the tests see what was saved to disk and not the
  // settings held in memory.
  json file_channels() const {
    return json::parse(testing::read_file(core::config::settings_path()))["channels"];
  }
  // For a status that must succeed, since the reply is dereferenced unchecked. As text, it also
  // pins the order of the keys.
  std::string status_text() { return *reply_text(commands_.call("get_feishu_status")); }

  testing::FakeHome home_;
  testing::FreshAppState fresh_;
  testing::CommandHarness commands_;
};

// Channel names match by exact case. The record named "Feishu" is therefore not this channel's,
// and the start appends a second record instead of replacing the first.
TEST_F(FeishuCommandsTest, StartStoresTheChannelAndItsSecretApart) {
  load_settings(R"({"channels":[{"name":"Feishu","enabled":true,"connection_mode":"webhook","domain":"x"}]})");
  EXPECT_EQ(reply_text(commands_.call("get_feishu_config")), "null") << "Feishu is not feishu";

  ASSERT_EQ(reply_json(commands_.call("start_feishu", start_args())), json());
  json channels = file_channels();
  ASSERT_EQ(channels.size(), 2u);
  // Compared as JSON, so key order does not matter here. The secret is null in the file and found
  // in the store instead.
  EXPECT_EQ(channels[1], (json{{"name", "feishu"}, {"enabled", true}, {"connection_mode", "websocket"},
                               {"app_id", "cli_a"}, {"app_secret", nullptr}, {"encrypt_key", nullptr},
                               {"verification_token", nullptr}, {"webhook_path", nullptr}, {"domain", "feishu"},
                               {"allowed_senders", {"ou_allowed"}}}));
  EXPECT_EQ(store_->entries().at(core::config::channel_entry("feishu", "app_secret")), kSecret);
  // The page never gets the secret back: `app_secret` is null, and `app_secret_set` alone says
  // that one is stored.
  EXPECT_EQ(reply_text(commands_.call("get_feishu_config")),
            R"({"name":"feishu","enabled":true,"connection_mode":"websocket","app_id":"cli_a","app_secret":null,)"
            R"("app_secret_set":true,"encrypt_key":null,"encrypt_key_set":false,"verification_token":null,)"
            R"("verification_token_set":false,"webhook_path":null,"domain":"feishu","allowed_senders":["ou_allowed"]})");
  EXPECT_TRUE(log_.contains("info Feishu settings saved to settings.json"));

  // Running: the new values are saved, the start refused.
  json again = start_args();
  // A value unlike the first start's, so the file shows whether the refused call saved anything.
  // It did: saving comes before the check for a running connection.
  again["domain"] = "lark";
  EXPECT_EQ(commands_.call("start_feishu", again), std::unexpected(std::string("Feishu is already running")));
  EXPECT_EQ(file_channels()[1]["domain"], "lark");
}

TEST_F(FeishuCommandsTest, StartReplacesTheRecordInPlaceAndKeepsWhatTheArgumentsOmit) {
  // The old record holds its secrets in plain text. The checks below find "ek" and "stored-secret"
  // in the credential store, so they have been moved there by then.
  load_settings(R"({"channels":[{"name":"feishu","enabled":false,"connection_mode":"webhook","app_id":"old",)"
                R"("app_secret":"stored-secret","encrypt_key":"ek","verification_token":"vt","webhook_path":"/hook",)"
                R"("domain":"feishu","allowed_senders":["ou_allowed","ou_2"]},{"name":"other"}]})");
  json args = start_args(false, "");
  // Erased, not emptied: a list that is not passed keeps the two stored senders.
  args.erase("allowedSenders");
  // Refused, yet saved: the mode below has changed from webhook to websocket, while the webhook
  // path, which is no argument of the command, stays.
  EXPECT_EQ(commands_.call("start_feishu", args), std::unexpected(std::string("Feishu is not enabled")));
  json channel = file_channels()[0];
  EXPECT_EQ(channel["enabled"], false);
  EXPECT_EQ(channel["connection_mode"], "websocket");
  EXPECT_EQ(channel["webhook_path"], "/hook");
  EXPECT_EQ(channel["allowed_senders"], json({"ou_allowed", "ou_2"}));
  EXPECT_EQ(file_channels()[1]["name"], "other");
  EXPECT_EQ(store_->entries().at(core::config::channel_entry("feishu", "encrypt_key")), "ek");

  // An empty secret keeps the stored one, and the start uses it.
  ASSERT_EQ(reply_json(commands_.call("start_feishu", start_args(true, ""))), json());
  // One body in all, so the refused start above asked for no token.
  EXPECT_EQ(token_bodies(), std::vector<std::string>{R"({"app_id":"cli_a","app_secret":"stored-secret"})"});
  EXPECT_EQ(store_->entries().at(core::config::channel_entry("feishu", "app_secret")), "stored-secret");
}

// Follows one client through its life. The status tells "never started" (error null) from
// "stopped" (error "Stopped").
TEST_F(FeishuCommandsTest, StatusStopAndSendFollowTheConnection) {
  const std::string never = R"({"connected":false,"bot_name":null,"bot_open_id":null,"error":null})";
  EXPECT_EQ(reply_text(commands_.call("get_feishu_config")), "null") << "settings not loaded";
  EXPECT_EQ(status_text(), never);
  // Stopping what does not run succeeds and leaves the status as it was.
  EXPECT_EQ(reply_json(commands_.call("stop_feishu")), json());
  EXPECT_EQ(status_text(), never);
  EXPECT_EQ(commands_.call("send_feishu_message", {{"chatId", "oc_1"}, {"text", "hi"}}),
            std::unexpected(std::string("Feishu client not initialized")));

  ASSERT_EQ(reply_json(commands_.call("start_feishu", start_args())), json());
  EXPECT_EQ(status_text(), R"({"connected":true,"bot_name":"Daze","bot_open_id":"ou_bot","error":null})");
  ASSERT_EQ(reply_json(commands_.call("stop_feishu")), json());
  EXPECT_EQ(status_text(), R"({"connected":false,"bot_name":null,"bot_open_id":null,"error":"Stopped"})");
  // The server may notice the close a little after the command has replied, hence the wait.
  EXPECT_TRUE(ws_.wait_for_closes(1, 1s));
  // The event carries a null error for the same stop that the status query reports as "Stopped".
  EXPECT_EQ(commands_.host().events("feishu_status").back(),
            (json{{"connected", false}, {"bot_name", nullptr}, {"bot_open_id", nullptr}, {"error", nullptr}}));
  // The client made by the start outlives the stop, so sending still works without the long
  // connection.
  EXPECT_EQ(reply_json(commands_.call("send_feishu_message", {{"chatId", "oc_1"}, {"text", "after"}})),
            json("om_sent"));
  // The exact list also shows that "hi", refused before the start, never reached the platform.
  EXPECT_EQ(testing::sent_texts(platform_), (std::vector<std::pair<std::string, std::string>>{{"oc_1", "after"}}));
}

// Compares only the start of each error, up to the argument and command names, so the detail after
// it may change.
TEST_F(FeishuCommandsTest, RefusesMissingAndMistypedArguments) {
  json missing = start_args();
  missing.erase("appId");
  auto refused = commands_.call("start_feishu", missing);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("invalid args `appId` for command `start_feishu`: ")) << refused.error();
  json mistyped = start_args();
  mistyped["allowedSenders"] = json::array({1});
  refused = commands_.call("start_feishu", mistyped);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("invalid args `allowedSenders` for command `start_feishu`: "));
  refused = commands_.call("send_feishu_message", {{"chatId", "oc_1"}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("invalid args `text` for command `send_feishu_message`: "));
  // Arguments are read before anything starts, so a refused call leaves the running flag down.
  EXPECT_FALSE(feishu::FEISHU_RUNNING().load());
}

// A Feishu chat with the agent: the window's chat driver, the model at its
// own fake server.
class FeishuChatTest : public ::testing::Test, protected FeishuBridgeFixture {
 protected:
  // Speaks as the one sender `start_args` allows; the tests tell conversations apart by `chat`.
  bool send_message(std::string_view chat, std::string_view text) {
    return ws_.send_binary(testing::encoded_frame(
        testing::event_frame(testing::message_event_json("ou_allowed", chat, testing::text_content(text)))));
  }
  testing::ChatBackend backend_;
};

TEST_F(FeishuChatTest, AnswersGoBackToTheChatTheyCameFrom) {
  ASSERT_EQ(reply_json(backend_.commands().call("start_feishu", start_args())), json());
  // The 500 ms stall keeps the first turn running long enough for the second message to arrive
  // during it.
  backend_.enqueue_stalled({.text = {"first ", "answer"}}, 500ms);
  backend_.enqueue({.text = {"second answer"}});

  ASSERT_TRUE(send_message("oc_1", "hello"));
  // Without this wait the second message could arrive before the first turn runs, and the queued
  // reply would not be certain.
  ASSERT_TRUE(backend_.wait_for_events("message_start"));
  ASSERT_TRUE(send_message("oc_2", "meanwhile"));
  // Three texts: the queued notice and two answers.
  ASSERT_TRUE(wait_for_sent(3));
  ASSERT_TRUE(backend_.wait_for_events("agent_ready"));

  const auto shown = backend_.host().events("feishu_message");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0]["content"], "hello");
  // The notice comes first because it is sent while the first answer is still stalled. Each answer
  // goes to its own chat, although both turns share one agent.
  EXPECT_EQ(testing::sent_texts(platform_),
            (std::vector<std::pair<std::string, std::string>>{{"oc_2", std::string(feishu::kQueuedReply)},
                                                              {"oc_1", "first answer"},
                                                              {"oc_2", "second answer"}}));
  const auto saved = backend_.saved_messages();
  // Two turns of a question and an answer, so the user's messages are at 0 and 2.
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(testing::text_of(saved[0]), "hello");
  EXPECT_EQ(testing::text_of(saved[2]), "meanwhile");
  // The fixture checks the log lines; this covers what the window was sent.
  for (const auto& record : backend_.host().records()) expect_no_credential(record.data.dump());
}

}  // namespace
}  // namespace vorl::app::commands
