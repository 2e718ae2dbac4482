/*
 * Drives the frame handler with encoded frames and looks at every place an outcome can show: the
 * response, the follow-up, the window's events, the run queue, the log and the texts sent to a
 * fake platform. The fixture installs a client in the global Feishu state and supplies a clock
 * that the tests move by hand. Most tests go through handle_and_follow, which plays the part of
 * the connection and the task runner in one step; those that inspect a response or an unrun
 * follow-up call handle directly.
 */
#include "app/feishu/frame_handler.hpp"

#include <gtest/gtest.h>

#include "agent/agent.hpp"
#include "app/app_state_for_tests.hpp"
#include "app/feishu/feishu_test_support_for_tests.hpp"
#include "app/recording_app_host_for_tests.hpp"
#include "testing/log_capture.hpp"

namespace vorl::app::feishu {
namespace {

using namespace std::chrono_literals;
using testing::encoded_frame;
using testing::kAllowedSender;
using testing::event_frame;
using testing::message_event_json;
using testing::text_content;


// The handler on a fresh state, a recording window and a client whose REST
// calls go to a fake platform.
class FrameHandlerTest : public ::testing::Test {
 protected:
  // Replies to the chat go through the global client state, so the client has to be there before a
  // follow-up runs. The WebSocket URL is only a filler for the route, as frames are passed
  // straight to the handler.
  void SetUp() override {
    testing::route_feishu_platform(platform_, "wss://unused");
    auto client = FeishuClient::create({"a", std::string(testing::kFeishuSecret), "feishu", true},
                                       {.host = platform_.url()});
    ASSERT_TRUE(client);
    *FEISHU_STATE().write() = std::move(*client);
  }
  // The client points at this fixture's server, so it is removed before that server is destroyed.
  void TearDown() override { *FEISHU_STATE().write() = std::nullopt; }

  std::expected<HandledFrame, std::string> handle(const Frame& frame) {
    return handler_.handle_frame(encoded_frame(frame));
  }
  // Handles the frame and runs its follow-up here; the code of its response, or -1 for none.
  int handle_and_follow(const Frame& frame) {
    // Returns -2 when the bytes were not a frame, to keep that apart from -1, a frame that gets no
    // response.
    auto handled = handle(frame);
    EXPECT_TRUE(handled) << handled.error();
    if (!handled) return -2;
    if (handled->follow_up) handled->follow_up();
    if (!handled->response) return -1;
    // Rebuilds the expected response from the frame and the code found, so every call also checks
    // the ids, the headers and the exact payload text.
    EXPECT_EQ(*handled->response, build_response_frame(frame, code_of(*handled->response)));
    return code_of(*handled->response);
  }
  static int code_of(const Frame& response) {
    return nlohmann::json::parse(response.payload.value_or("{}")).value("code", -1);
  }
  std::size_t shown_messages() const { return host_->events("feishu_message").size(); }
  static std::size_t queue_length() { return app_state().run->lock()->queue.size(); }

  // Members are built in this order and destroyed in reverse. The fresh state therefore outlives
  // the rest, and host_ and now_ exist before handler_, which uses both.
  testing::FreshAppState fresh_;
  testing::FakeHttpServer platform_;
  std::shared_ptr<testing::RecordingAppHost> host_ = std::make_shared<testing::RecordingAppHost>();
  SteadyClock::time_point now_ = SteadyClock::time_point{} + 1h;
  // The clock reads now_ through the fixture at each call, so changing now_ in a test moves the
  // handler's time.
  FrameHandler handler_{AppHandle(host_), {std::string(kAllowedSender)}, [this] { return now_; }};
  testing::LogCapture log_{{"vorl_agent_lib::feishu::websocket"}};
};

// Runs one handler through frames that stop at successive stages of the handling. No agent is set
// and no run is active, so even the accepted messages are shown and go no further.
TEST_F(FrameHandlerTest, SortsFramesByMethodTypeAndPayload) {
  const std::string hello = message_event_json(kAllowedSender, "oc_1", text_content("hello"));
  // Builds a data frame with exactly the given headers; event_frame would put a "type" of "event"
  // in front and hide the cases about that header.
  auto typed = [](std::vector<FrameHeader> headers, std::optional<std::string> payload) {
    Frame frame{.method = kDataMethod, .headers = std::move(headers)};
    frame.payload = std::move(payload);
    return frame;
  };
  struct Case {
    std::string name;
    Frame frame;
    int code;  // -1: no response
    std::size_t shown;
  };
  // Where a frame without payload gets 200, it was sorted out by its type first; 500 shows that it
  // counted as an event. An empty payload is present but is not JSON, hence also 500.
  const std::vector<Case> cases = {
      {"control frame", Frame{.method = kControlMethod, .headers = {{"type", "ping"}}}, -1, 0},
      {"unknown method", Frame{.method = 7, .headers = {{"type", "event"}}}, -1, 0},
      {"no type", typed({}, std::nullopt), 200, 0},
      {"Type is not type", typed({{"Type", "event"}}, std::nullopt), 200, 0},
      {"first of two types counts", typed({{"type", "pong"}, {"type", "event"}}, std::nullopt), 200, 0},
      {"first of two types counts, event", typed({{"type", "event"}, {"type", "pong"}}, std::nullopt), 500, 0},
      {"no payload", event_frame(std::nullopt), 500, 0},
      {"empty payload", event_frame(""), 500, 0},
      {"{} has no event type", event_frame("{}"), 200, 0},
      {"reaction", event_frame(message_event_json(kAllowedSender, "oc_1", text_content("x"), "im.message.reaction.created_v1")), 200, 0},
      {"chat update", event_frame(message_event_json(kAllowedSender, "oc_1", text_content("x"), "im.chat.updated_v1")), 200, 0},
      {"null event", event_frame(R"({"header":{"event_type":"im.message.receive_v1"},"event":null})"), 200, 0},
      {"empty text", event_frame(message_event_json(kAllowedSender, "oc_1", text_content(""))), 200, 0},
      {"received message", event_frame(hello), 200, 1},
      {"any receive suffix", event_frame(message_event_json(kAllowedSender, "oc_1", text_content("x"), "im.message.receive")), 200, 1},
  };
  for (const Case& c : cases) {
    // Events are cleared for each case so that the count belongs to that case alone; the log is
    // not cleared, which lets the checks after the loop search all of it.
    host_->clear();
    EXPECT_EQ(handle_and_follow(c.frame), c.code) << c.name;
    EXPECT_EQ(shown_messages(), c.shown) << c.name;
  }
  EXPECT_TRUE(log_.contains("debug Ignoring non-event message: type="));
  EXPECT_TRUE(log_.contains("error Frame has no payload"));
  EXPECT_TRUE(log_.contains("error Event body or message is missing"));
  EXPECT_TRUE(log_.contains("warning Parsed message content is empty"));

  // The byte 08 is the key of field 1 with its varint missing, so decoding fails and there is no
  // frame to answer.
  auto undecodable = handler_.handle_frame("\x08");
  ASSERT_FALSE(undecodable);
  EXPECT_TRUE(undecodable.error().starts_with("Failed to decode Protobuf frame: ")) << undecodable.error();
}

TEST_F(FrameHandlerTest, ShowsTheMessageWithoutAnAgentAndForwardsNothing) {
  EXPECT_EQ(handle_and_follow(event_frame(message_event_json(kAllowedSender, "oc_1", text_content("hello")))), 200);
  const auto shown = host_->events("feishu_message");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["content"], "hello");
  EXPECT_EQ(shown[0]["chat_id"], "oc_1");
  EXPECT_EQ(shown[0]["sender_id"], kAllowedSender);
  EXPECT_EQ(shown[0]["chat_type"], "group");
  // Compares the raw text because parsed JSON objects would compare equal in any key order. The
  // timestamp is taken from the event itself, as it comes from the system clock.
  EXPECT_EQ(host_->event_texts("feishu_message"),
            std::vector<std::string>{R"({"message_id":"om_1","chat_id":"oc_1","sender_id":"ou_allowed",)"
                                     R"("sender_name":null,"content":"hello","chat_type":"group","timestamp":)" +
                                     shown[0]["timestamp"].dump() + "}"})
      << "the payload's own key order";
  EXPECT_TRUE(log_.contains("warning Agent not initialized, cannot forward message"));
  EXPECT_EQ(queue_length(), 0u);
  EXPECT_TRUE(testing::sent_texts(platform_).empty());
}

// The follow-up is checked for existence but not run, since running it would start the agent. The
// log line shows that the forward was chosen.
TEST_F(FrameHandlerTest, WithAnAgentTheForwardIsLeftToTheFollowUp) {
  *app_state().agent->lock() = std::make_shared<agent::Agent>(agent::AgentState{});
  auto handled = handle(event_frame(message_event_json(kAllowedSender, "oc_1", text_content("hello"))));
  ASSERT_TRUE(handled);
  ASSERT_TRUE(handled->response);
  EXPECT_EQ(code_of(*handled->response), 200);
  EXPECT_TRUE(handled->follow_up);
  EXPECT_TRUE(log_.contains("info Forwarding message to agent..."));
}

TEST_F(FrameHandlerTest, WhileBusyQueuesUpToTenAndAnswersTheChat) {
  {
    // The block releases the run lock before the handler is called, which needs the same state to
    // queue the message.
    auto run = app_state().run->lock();
    run->is_streaming = true;
    // Nine waiting entries leave exactly one place: the next message becomes the tenth, and the
    // one after it finds the queue full.
    for (int i = 0; i < 9; ++i) run->queue.push_back({"waiting", chat::Origin::window()});
  }
  const Frame first = event_frame(message_event_json(kAllowedSender, "oc_1", text_content("tenth")));
  EXPECT_EQ(handle_and_follow(first), 200);
  EXPECT_EQ(queue_length(), 10u);
  EXPECT_EQ(app_state().run->lock()->queue.back(), (chat::QueuedMessage{"tenth", chat::Origin::feishu("oc_1")}));
  EXPECT_EQ(handle_and_follow(event_frame(message_event_json(kAllowedSender, "oc_2", text_content("eleventh")))), 200);
  EXPECT_EQ(queue_length(), 10u);
  EXPECT_EQ(testing::sent_texts(platform_),
            (std::vector<std::pair<std::string, std::string>>{{"oc_1", std::string(kQueuedReply)},
                                                              {"oc_2", std::string(kQueueFullReply)}}));
  // Both messages are shown, including the one the queue rejected, because the event is emitted
  // before the queue is tried.
  EXPECT_EQ(shown_messages(), 2u);
  EXPECT_TRUE(host_->events("message_queued").empty());
  EXPECT_TRUE(log_.contains("info Feishu message queued, queue length: 10"));
  EXPECT_TRUE(log_.contains("warning Message queue is full, rejecting message"));
}

TEST_F(FrameHandlerTest, RefusesSendersOffTheListAndTellsEachOnce) {
  app_state().run->lock()->is_streaming = true;  // a listed sender would be queued
  // The same sender writes twice; both messages are acknowledged but only the first leads to a
  // reply.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(handle_and_follow(event_frame(message_event_json("ou_stranger", "oc_9", text_content("hi")))), 200);
  }
  // Has a chat but no sender, so it is refused without a hint; the log line then shows an empty
  // id, visible below as two spaces in a row.
  const std::string anonymous = R"({"header":{"event_type":"im.message.receive_v1"},)"
                                R"("event":{"message":{"chat_id":"oc_8","content":"{\"text\":\"hi\"}"}}})";
  EXPECT_EQ(handle_and_follow(event_frame(anonymous)), 200);
  EXPECT_EQ(shown_messages(), 0u);
  EXPECT_EQ(queue_length(), 0u);
  EXPECT_EQ(testing::sent_texts(platform_),
            (std::vector<std::pair<std::string, std::string>>{
                {"oc_9", "Sender not allowed. Ask the owner to add this id to the allowed senders: ou_stranger"}}));
  EXPECT_TRUE(log_.contains("info Refused Feishu message from sender ou_stranger in chat oc_9"));
  EXPECT_TRUE(log_.contains("info Refused Feishu message from sender  in chat oc_8"));
}

// Covers a set from its first part to completion, a repeated part, expiry, the limits, and headers
// that do not make a set.
TEST_F(FrameHandlerTest, JoinsSplitEventsInSeqOrderAndHandlesThemOnce) {
  const std::string event = message_event_json(kAllowedSender, "oc_1", text_content("split"));
  // Integer division may leave a remainder, which the last part takes. No part is valid JSON by
  // itself, so the message can only appear after joining.
  const std::size_t third = event.size() / 3;
  const std::vector<std::string> parts = {event.substr(0, third), event.substr(third, third),
                                          event.substr(2 * third)};
  // seq counts from 0 and sum is the number of parts; sum can be overridden to try other set sizes
  // with the same bytes.
  auto part = [&](std::size_t seq, std::string sum = "3") {
    return event_frame(parts[seq], {{"message_id", "m1"}, {"sum", std::move(sum)}, {"seq", std::to_string(seq)}});
  };
  // Arrival starts with the last part, so joining by arrival order would give broken JSON.
  for (std::size_t seq : {2u, 0u}) {
    EXPECT_EQ(handle_and_follow(part(seq)), 200);
    EXPECT_EQ(shown_messages(), 0u);
  }
  EXPECT_EQ(handle_and_follow(part(0)), 200) << "a repeated part";
  // handle is used here to look at the response, from which "sum" and "seq" must be gone while
  // "message_id" stays.
  auto last = handle(part(1));
  ASSERT_TRUE(last && last->response);
  EXPECT_EQ(last->response->headers, (std::vector<FrameHeader>{{"type", "event"}, {"message_id", "m1"}}));
  EXPECT_EQ(shown_messages(), 1u);
  EXPECT_EQ(host_->events("feishu_message")[0]["content"], "split");

  // A set that never completes within 30 s is dropped when a later frame
  // comes; its parts then start afresh.
  EXPECT_EQ(handle_and_follow(part(0)), 200);
  // One second past the 30 s limit. The set that holds only part 0 is dropped when the next frame
  // arrives, not when the time runs out.
  now_ += 31s;
  // Part 1 removes the old set and opens a new one. Part 2 alone does not complete it, since the
  // earlier part 0 is gone; only sending part 0 again does.
  EXPECT_EQ(handle_and_follow(part(1)), 200);
  EXPECT_TRUE(log_.contains("warning Dropped split Feishu event m1: 1 of 3 parts arrived within 30 s"));
  EXPECT_EQ(handle_and_follow(part(2)), 200);
  EXPECT_EQ(shown_messages(), 1u);
  EXPECT_EQ(handle_and_follow(part(0)), 200);
  EXPECT_EQ(shown_messages(), 2u);

  // Over the limits, and headers that make no set.
  EXPECT_EQ(handle_and_follow(part(0, "65")), 500);
  // One byte over the size limit in a single part is enough for the set to be dropped and answered
  // with 500.
  EXPECT_EQ(handle_and_follow(event_frame(std::string(kMaxSplitBytes + 1, ' '),
                                          {{"message_id", "m2"}, {"sum", "2"}, {"seq", "0"}})),
            500);
  // A sum that is no number, or a sum of 1, does not make a set. The complete event is then
  // handled at once, so these two calls raise the count from 2 to 4.
  EXPECT_EQ(handle_and_follow(event_frame(event, {{"message_id", "m3"}, {"sum", "two"}, {"seq", "0"}})), 200);
  EXPECT_EQ(handle_and_follow(event_frame(event, {{"message_id", "m3"}, {"sum", "1"}, {"seq", "0"}})), 200);
  EXPECT_EQ(shown_messages(), 4u) << "handled alone";
  // The unreadable seq also means the frame is handled alone, but its payload is just the first
  // third of an event, so parsing fails with 500.
  EXPECT_EQ(handle_and_follow(event_frame(parts[0], {{"message_id", "m4"}, {"sum", "2"}, {"seq", "x"}})), 500);
}

TEST(ExtractMessageText, TakesTheWordsOutOfTheContent) {
  // The cases follow the order of the fallbacks. The nested array shows that only one level is
  // searched: nothing is found, so the whole content is returned unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"text":"hello"})", "hello"},
      {R"({"text":""})", ""},
      {R"({"text":5})", R"({"text":5})"},
      {R"({"title":"t","content":[{"text":"a"},{"x":1},{"text":"b"},7]})", "ab"},
      {R"({"content":[[{"text":"a"}]]})", R"({"content":[[{"text":"a"}]]})"},
      {"hi there", "hi there"},
      {R"("quoted")", R"("quoted")"},
      {"", ""},
  };
  for (const auto& [content, text] : cases) EXPECT_EQ(extract_message_text(content), text) << content;
}

}  // namespace
}  // namespace vorl::app::feishu
