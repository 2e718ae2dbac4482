// The chat driver end to end: commands through the dispatcher, the model at
// a fake server speaking chat completions or Messages, the core read and
// command tools, the session in a fake home, the page's events recorded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/chat/chat_backend_for_tests.hpp"
#include "app/chat/chat_log.hpp"
#include "app/chat/error_classification.hpp"
#include "app/chat/feishu_reply.hpp"
#include "app/chat/intake.hpp"
#include "app/chat/shell_interrupt.hpp"
#include "app/commands/session/session_fixture_for_tests.hpp"
#include "app/prompts.hpp"
#include "core/config/memory.hpp"
#include "core/config/paths.hpp"
#include "core/session/summaries/compaction.hpp"
#include "testing/log_capture.hpp"
#include "testing/processes.hpp"

namespace vorl::app::chat {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::ChatBackend;
using testing::HostRecord;
using testing::Protocol;
using testing::ReplyScript;

// Turns each recorded event into one string built from its name and its data, in the order
// recorded. A whole turn can then be compared in one assertion, and a missing, extra or swapped
// event shows up as a readable difference between two lists.
std::vector<std::string> event_lines(const std::vector<HostRecord>& events) {
  std::vector<std::string> lines;
  for (const auto& event : events) lines.push_back(testing::event_line(event.name, event.data));
  return lines;
}

// The fixture holds no state. Each test builds its own ChatBackend and hands it GetParam(), so a
// TEST_P body runs once for each protocol and has to state expectations that are true of both.
class ChatDriverTest : public ::testing::TestWithParam<Protocol> {};

// The last argument names the instances, so a failing run reads ChatCompletions or Messages at the
// end of the test name instead of 0 or 1.
INSTANTIATE_TEST_SUITE_P(BothProtocols, ChatDriverTest,
                         ::testing::Values(Protocol::ChatCompletions, Protocol::Messages),
                         [](const auto& info) { return info.param == Protocol::ChatCompletions ? "ChatCompletions" : "Messages"; });

TEST_P(ChatDriverTest, TwoToolCallsRelayTheirEventsAndSaveEveryMessage) {
  ChatBackend backend({.protocol = GetParam()});
  // The helper queues the model's replies and also returns the message to send, the events to
  // expect and the texts to find saved. The script and its expectations therefore change together,
  // in the helper.
  const testing::TwoToolTurn turn = testing::queue_two_tool_turn(backend);

  // An empty json() is what a command without a result answers on success. The answer and the
  // agent_ready event are separate signals, so the test waits for the event before it reads the
  // recorded list.
  ASSERT_EQ(testing::reply_json(backend.commands().call("send_gui_message", {{"message", turn.message}})), json());
  ASSERT_TRUE(backend.wait_for_events("agent_ready"));

  const auto events = backend.chat_events();
  EXPECT_EQ(event_lines(events), turn.events);
  // Each assistant message gets an id of its own.
  ASSERT_EQ(events.front().name, "message_start");
  EXPECT_EQ(events.front().data["messageId"].get<std::string>().size(), 36u);
  // Index 16 rests on the event order just compared with turn.events: it is an event of a later
  // assistant message. Adding or removing an event in the scripted turn moves it.
  EXPECT_NE(events.front().data["messageId"], events[16].data["messageId"]);

  const json status = backend.status();
  EXPECT_EQ(status["is_streaming"], false);
  EXPECT_EQ(status["current_operation"], "Idle");
  EXPECT_EQ(status["status"], "Ready");
  EXPECT_EQ(status["debug_info"], "Agent ended");

  std::vector<std::string> saved;
  for (const auto& message : ChatBackend::saved_messages()) saved.push_back(testing::text_of(message));
  EXPECT_EQ(saved, turn.saved);
}

using namespace std::chrono_literals;

// The texts of the saved conversation, in file order.
std::vector<std::string> saved_texts() {
  std::vector<std::string> texts;
  for (const auto& message : ChatBackend::saved_messages()) texts.push_back(testing::text_of(message));
  return texts;
}

// The payload texts of the message_update events.
std::vector<std::string> updates(ChatBackend& backend) {
  std::vector<std::string> texts;
  for (const auto& payload : backend.host().events("message_update")) texts.push_back(payload["content"]);
  return texts;
}

// Collects the step keys of the debug_info events rather than their message texts. The keys stay
// the same whatever language the backend is set to, so tests about the order of end-of-run work
// compare these.
std::vector<std::string> step_keys(ChatBackend& backend) {
  std::vector<std::string> keys;
  for (const auto& payload : backend.host().events("debug_info")) keys.push_back(payload["step"]);
  return keys;
}

TEST_P(ChatDriverTest, MessagesSentDuringARunWaitTheirTurnOldestFirst) {
  ChatBackend backend({.protocol = GetParam()});
  // The reply pauses for 1500 ms after its first piece. All the sends below have to land inside
  // that pause: if the first run ended sooner, messages would leave the queue while it is being
  // filled and the lengths would not climb from 1 to 10.
  backend.enqueue_stalled({.text = {"first ", "answer"}}, 1500ms);
  for (int i = 1; i <= 10; ++i) backend.enqueue({.text = {"answer " + std::to_string(i)}});
  // start returns a future and leaves this thread free, while call waits for the answer. The first
  // send answers at the end of its run, so with call the test could not queue anything behind it.
  auto first = backend.commands().start("send_gui_message", {{"message", "m0"}});
  // The first update proves that m0's run is under way. Sending earlier could race with the start
  // of that run.
  ASSERT_TRUE(backend.wait_for_events("message_update"));

  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(testing::reply_json(backend.commands().call("send_gui_message", {{"message", "m" + std::to_string(i)}})),
              json());
  }
  // m0 is running and takes no place in the queue, so m1 to m10 fill its ten places and m11 is the
  // first to be refused. The refusal is the command's error, and it adds no message_queued event
  // to those counted below.
  EXPECT_EQ(backend.commands().call("send_gui_message", {{"message", "m11"}}),
            std::unexpected(std::string("Message queue is full, please try again later")));
  std::vector<int> lengths;
  for (const auto& payload : backend.host().events("message_queued")) {
    EXPECT_EQ(payload["message"], "Message queued");
    // The length is taken after the message has joined the queue, so m1 reports 1 and m10 reports
    // 10.
    lengths.push_back(payload["queue_length"]);
  }
  EXPECT_EQ(lengths, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  EXPECT_EQ(testing::reply_json(first.get()), json());
  ASSERT_TRUE(backend.wait_for_events("agent_ready"));
  ASSERT_TRUE(backend.wait_until_idle());
  std::vector<json> taken = backend.host().events("queue_process");
  ASSERT_EQ(taken.size(), 10u);
  std::vector<std::string> expected_updates = {"first ", "answer"};
  std::vector<std::string> expected_saved = {"m0", "first answer"};
  for (int i = 1; i <= 10; ++i) {
    // queue_remaining is counted after the message has been taken out: m1 leaves 9 behind, m10
    // leaves 0. Comparing the whole payload also pins the source and the oldest-first order.
    EXPECT_EQ(taken[i - 1], (json{{"source", "gui"}, {"content", "m" + std::to_string(i)}, {"queue_remaining", 10 - i}}));
    expected_updates.push_back("answer " + std::to_string(i));
    expected_saved.push_back("m" + std::to_string(i));
    expected_saved.push_back("answer " + std::to_string(i));
  }
  EXPECT_EQ(updates(backend), expected_updates);
  EXPECT_EQ(saved_texts(), expected_saved);
  // Eleven runs give one agent_ready. It is announced when no message is left to run, not between
  // queued runs, which is why the single wait above covers all of them.
  EXPECT_EQ(backend.host().events("agent_ready").size(), 1u);
  EXPECT_EQ(backend.status()["status"], "Ready");
}

// A window message queued with an image is asked with it when its turn
// comes: the model sees what the user attached.
TEST_P(ChatDriverTest, AQueuedWindowMessageKeepsItsImages) {
  ChatBackend backend({.protocol = GetParam()});
  backend.enqueue_stalled({.text = {"first ", "answer"}}, 1500ms);
  backend.enqueue({.text = {"a cat"}});
  auto first = backend.commands().start("send_gui_message", {{"message", "m0"}});
  ASSERT_TRUE(backend.wait_for_events("message_update"));
  // The second request is searched for this same data string below. The text has to reach the
  // request body unchanged, so one search serves both protocols although they wrap an image
  // differently.
  const json image = {{"data", "iVBORw0KGgoQUVVFUVFE"}, {"mime_type", "image/png"}};
  EXPECT_EQ(testing::reply_json(backend.commands().call(
                "send_gui_message", {{"message", "What is in it?"}, {"images", json::array({image})}})),
            json());
  // Shows that the message really went through the queue. Had the first run ended already, the
  // image would have been sent by a direct run and the test would prove nothing about queued ones.
  EXPECT_EQ(backend.host().events("message_queued").size(), 1u);
  EXPECT_EQ(testing::reply_json(first.get()), json());
  ASSERT_TRUE(backend.wait_for_events("agent_ready"));
  ASSERT_TRUE(backend.wait_until_idle());
  const auto requests = backend.server().requests();
  // Request 0 is m0 and request 1 is the queued message. The count is asserted fatally because the
  // next lines index into the list.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find("What is in it?"), std::string::npos);
  EXPECT_NE(requests[1].body.find("iVBORw0KGgoQUVVFUVFE"), std::string::npos) << requests[1].body;
}

// The call that started a run answers once that run's prompt has returned:
// not while it streams, and not only after the runs queued behind it.
// Polls `done` until it holds or `limit` has passed.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock. A limit of zero therefore still tests it once, and a
  // condition that came true during the last sleep counts even if the deadline has passed
  // meanwhile. The steady clock keeps the limit independent of changes to the system time.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A latch a shell command waits on: the command reads from a FIFO until the
// test opens it for writing and closes it.
class FifoLatch {
 public:
  // Creates the FIFO, so the path must not exist yet and its directory must. The check is an
  // EXPECT because a fatal assertion returns from the function, which gtest does not support in a
  // constructor. Declare the latch after the backend whose directory it uses: it is then destroyed
  // first, while the directory and the command are still there.
  explicit FifoLatch(std::filesystem::path path) : path_(std::move(path)) {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << std::strerror(errno);
  }
  // A copy would carry its own released_ flag and would try to open the same FIFO again when
  // destroyed.
  FifoLatch(const FifoLatch&) = delete;
  FifoLatch& operator=(const FifoLatch&) = delete;
  // A test that failed before releasing it: a command already waiting ends; the
  // backend's stop ends one not started yet.
  ~FifoLatch() { (void)release(std::chrono::milliseconds(0)); }

  // Opening a FIFO for reading blocks until a writer opens it, and reading ends when the last
  // writer closes it. So cat hangs until release() and then ends without printing anything.
  [[nodiscard]] std::string wait_command() const { return "cat " + path_.string(); }
  // Lets the waiting command end; false when none opened the FIFO in time.
  bool release(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // Makes a second call harmless. After a successful release the reader is gone, so the
    // destructor would otherwise make a pointless attempt to open the FIFO.
    if (released_) return true;
    // The open comes before the clock in the loop condition, so a limit of zero still makes one
    // attempt. That is what the destructor relies on: it ends a command that is already waiting
    // and does not hold up the test when there is none.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int fd = -1;
    // Without a reader yet, a non-blocking open fails with ENXIO.
    while ((fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    // A negative descriptor means either that the deadline passed without a reader or that the
    // open failed with something other than ENXIO, which ends the loop at once. With a valid
    // descriptor nothing is written: the close alone gives cat its end of file.
    if (fd < 0) return false;
    ::close(fd);
    released_ = true;
    return true;
  }

 private:
  std::filesystem::path path_;
  bool released_ = false;
};

TEST_P(ChatDriverTest, ASendAnswersWhenItsOwnRunEnds) {
  ChatBackend backend({.protocol = GetParam()});
  // The first run waits in its tool for the latch, however slowly the machine runs.
  FifoLatch latch(backend.workdir() / "latch");
  // The first run needs two replies: this one asks for the tool, and the next one, "answer",
  // follows the tool's result. Replies are served in the order queued, so the stalled third one
  // belongs to m1.
  backend.enqueue({.text = {"first "}, .calls = {{"call_1", "bash", json{{"command", latch.wait_command()}}.dump()}}});
  backend.enqueue({.text = {"answer"}});
  backend.enqueue_stalled({.text = {"queued ", "reply"}}, 30s);
  auto first = backend.commands().start("send_gui_message", {{"message", "m0"}});
  ASSERT_TRUE(backend.wait_for_events("tool_execution_start"));
  // A wait of zero only polls the future. Timeout means that the command has not answered yet, and
  // the latch guarantees that the run cannot have ended at this point.
  EXPECT_EQ(first.wait_for(0ms), std::future_status::timeout) << "answered while its run went on";
  EXPECT_EQ(testing::reply_json(backend.commands().call("send_gui_message", {{"message", "m1"}})), json())
      << "a queued message answers at once";
  EXPECT_EQ(first.wait_for(0ms), std::future_status::timeout) << "answered before its run ended";

  // release() waits until cat has opened the FIFO, because tool_execution_start can arrive before
  // the shell has got that far.
  ASSERT_TRUE(latch.release());
  ASSERT_EQ(first.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(testing::reply_json(first.get()), json());
  // The three updates are "first ", "answer" and "queued ". The third shows that m1's run has
  // begun, and its 30 s stall keeps that run streaming while the status is read.
  ASSERT_TRUE(backend.wait_for_events("message_update", 3));
  EXPECT_TRUE(backend.status()["is_streaming"]) << "the queued run goes on after the answer";
  (void)backend.commands().call("stop_streaming");
}

TEST_P(ChatDriverTest, StopWhileStreamingSavesThePartialReplyOnce) {
  ChatBackend backend({.protocol = GetParam()});
  backend.enqueue_stalled({.text = {"Hello", " world"}}, 30s);
  auto sent = backend.commands().start("send_gui_message", {{"message", "hi"}});
  ASSERT_TRUE(backend.wait_for_events("message_update"));

  EXPECT_EQ(testing::reply_json(backend.commands().call("stop_streaming")), json());
  // The limit of 200 ms is the point of the check: the stop has to be announced at once and not
  // after the 30 s stall. A longer limit would weaken the test.
  ASSERT_TRUE(backend.wait_for_events("streaming_stopped", 1, 200ms));
  // Comparing the whole list also proves that the event came once. The unsent list is present but
  // empty because nothing was queued.
  EXPECT_EQ(backend.host().events("streaming_stopped"),
            (std::vector<json>{{{"reason", "interrupted"}, {"unsent", json::array()}}}));
  // The send that was stopped answers as a success. A stop by the user is not reported to the page
  // as a failed command.
  EXPECT_EQ(testing::reply_json(sent.get()), json());
  const json status = backend.status();
  EXPECT_EQ(status["is_streaming"], false);
  EXPECT_EQ(status["current_operation"], "Idle");
  EXPECT_EQ(status["status"], "Stopped");
  ASSERT_TRUE(backend.wait_until_idle());
  // Saving is checked once the run has gone idle, because the stop's event can come before the run
  // has finished its work. " world" was still held back by the stall, so the saved reply is the
  // piece that had arrived.
  EXPECT_EQ(saved_texts(), (std::vector<std::string>{"hi", "Hello"}));

  // The second half shows that a stop leaves the chat usable. The event and message lists go on
  // growing from the first half, hence the old entries in the expected values.
  backend.enqueue({.text = {"again"}});
  EXPECT_EQ(testing::reply_json(backend.commands().call("send_gui_message", {{"message", "next"}})), json());
  ASSERT_TRUE(backend.wait_for_events("agent_ready"));
  EXPECT_EQ(updates(backend), (std::vector<std::string>{"Hello", "again"}));
  EXPECT_EQ(saved_texts(), (std::vector<std::string>{"hi", "Hello", "next", "again"}));
  EXPECT_EQ(backend.status()["status"], "Ready");
}

// A stop against a model that took the request and never answers: the
// request is closed, so the run ends at once; the stop's event names the
// queued messages it dropped, and a message sent after the stop is the
// next run, answered once.
TEST_P(ChatDriverTest, AStopEndsASilentRequestAtOnceAndNamesTheMessagesItDropped) {
  ChatBackend backend({.protocol = GetParam()});
  // The capture starts before the first send, so that the check further down for a missing line
  // covers the whole run. Started later, it could miss the line and pass for the wrong reason.
  testing::LogCapture log({std::string(kChatLogTarget)});
  backend.server().enqueue(testing::Reply::silent());
  backend.enqueue({.text = {"the next answer"}});
  auto first = backend.commands().start("send_gui_message", {{"message", "the first question"}});
  // A silent reply produces no message_update to wait for, so the test waits at the server
  // instead. Once the request has arrived, the run is known to be waiting for the model.
  ASSERT_TRUE(backend.server().wait_for_requests(1, 20s));
  for (const char* queued : {"queued one", "queued two"}) {
    EXPECT_EQ(testing::reply_json(backend.commands().call("send_gui_message", {{"message", queued}})), json());
  }

  (void)backend.commands().call("stop_streaming");
  EXPECT_EQ(backend.status()["debug_info"], "Interrupted by user");
  // Sent straight after the stop, without waiting for the stopped run to wind down. It must
  // neither join the dropped messages nor be lost with them.
  EXPECT_EQ(testing::reply_json(backend.commands().call("send_gui_message", {{"message", "sent after the stop"}})), json());
  ASSERT_TRUE(backend.wait_for_events("streaming_stopped"));
  ASSERT_TRUE(backend.wait_for_events("agent_ready"));
  ASSERT_TRUE(backend.wait_until_idle());
  // The dropped messages come back in the order they were sent, and the message sent after the
  // stop is not among them.
  EXPECT_EQ(backend.host().events("streaming_stopped"),
            (std::vector<json>{{{"reason", "interrupted"}, {"unsent", json::array({"queued one", "queued two"})}}}));
  EXPECT_FALSE(log.contains("has not ended within")) << "the stop waited for the model";
  const auto requests = backend.server().requests();
  // One request is the silent one and the other is the message sent after the stop. A third would
  // mean that a dropped message had been run after all.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find("sent after the stop"), std::string::npos);
  EXPECT_EQ(requests[1].body.find("queued one"), std::string::npos);
  // The stopped turn is saved as aborted, as a stop between two attempts of a call is.
  EXPECT_EQ(saved_texts(),
            (std::vector<std::string>{"the first question", "[Error] Operation aborted", "sent after the stop", "the next answer"}));
  (void)first.get();
}

TEST(StopTest, TheShellIsInterruptedForTheRunOutsideTheRunStateLock) {
  ChatBackend backend;
  backend.enqueue_stalled({.text = {"Hello", " world"}}, 30s);
  // Stays empty if the stop does not call the hook at all. The later comparison with true then
  // fails as well, so the test cannot pass without the hook having run.
  std::optional<bool> lock_was_free;
  bool for_the_run = false;
  set_shell_interrupt([&](const base::CancelToken& run) -> std::optional<std::expected<void, std::string>> {
    // The shell's handle may be the last one: dropping it joins its loop.
    lock_was_free = app::app_state().run->try_lock().has_value();
    // The token must not be cancelled yet when the hook is called: the hook is told which run it
    // is for while that run still counts as live.
    for_the_run = !run.is_cancelled();
    return std::expected<void, std::string>();
  });
  auto sent = backend.commands().start("send_gui_message", {{"message", "hi"}});
  ASSERT_TRUE(backend.wait_for_events("message_update"));
  (void)backend.commands().call("stop_streaming");
  // The hook captures this test's locals by reference, so it has to be taken out before they go
  // out of scope.
  set_shell_interrupt(nullptr);
  EXPECT_EQ(lock_was_free, true);
  EXPECT_TRUE(for_the_run);
  (void)sent.get();
}

TEST_P(ChatDriverTest, StopDuringAToolEndsTheCommandAndSavesTheCancelledResult) {
  ChatBackend backend({.protocol = GetParam()});
  backend.enqueue({.calls = {{"call_1", "bash", json{{"command", "sleep 30"}}.dump()}}});
  auto sent = backend.commands().start("send_gui_message", {{"message", "wait"}});
  ASSERT_TRUE(backend.wait_for_events("tool_execution_start"));
  // Only what this test's own shell started: a sleep elsewhere on the machine is none of its business.
  auto own_sleep = [] { return vorl::testing::running_descendant(::getpid(), "sleep"); };
  // The tool's start event is sent before the process is sure to exist, so the test polls for it.
  // The helper gives a positive process id when it finds a match and a negative value when it
  // finds none.
  ASSERT_TRUE(wait_until([&] { return own_sleep() > 0; }, 20s)) << "the command never started";

  (void)backend.commands().call("stop_streaming");
  ASSERT_TRUE(backend.wait_for_events("streaming_stopped", 1, 200ms));
  EXPECT_EQ(testing::reply_json(sent.get()), json());
  ASSERT_TRUE(backend.wait_until_idle());
  // The process may take a moment to disappear after the run has gone idle, so this polls too.
  // Left alone the command would sleep for 30 s.
  EXPECT_TRUE(wait_until([&] { return own_sleep() < 0; }, 10s)) << "the command outlived the stop";
  const auto saved = saved_texts();
  // The three messages are the question, the assistant message with the tool call, and the tool's
  // result. A stopped call still needs its result in the history, because both protocols expect
  // each tool call to be followed by one.
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0], "wait");
  const auto messages = ChatBackend::saved_messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const llm::Message& m) { return m.role == llm::Role::ToolResult; }),
            1)
      << "the cancelled result, once";
}

TEST_P(ChatDriverTest, StopDuringAQueuedRunEndsItLikeAFirstRun) {
  ChatBackend backend({.protocol = GetParam()});
  // m1 has to be sent inside this 300 ms pause, so that it is queued behind m0 instead of starting
  // a run of its own.
  backend.enqueue_stalled({.text = {"one ", "two"}}, 300ms);
  backend.enqueue_stalled({.text = {"queued ", "reply"}}, 30s);
  auto first = backend.commands().start("send_gui_message", {{"message", "m0"}});
  ASSERT_TRUE(backend.wait_for_events("message_update"));
  (void)backend.commands().call("send_gui_message", {{"message", "m1"}});
  // The updates are "one " and "two" from the first run and "queued " from the second. Waiting for
  // the third makes sure that the stop hits the queued run and not the first.
  ASSERT_TRUE(backend.wait_for_events("message_update", 3));

  (void)backend.commands().call("stop_streaming");
  ASSERT_TRUE(backend.wait_for_events("streaming_stopped", 1, 200ms));
  ASSERT_TRUE(backend.wait_until_idle());
  // Neither run announces itself as ready: the first ended with a message still waiting, and the
  // second was stopped, which sends streaming_stopped instead.
  EXPECT_EQ(backend.host().events("agent_ready").size(), 0u);
  EXPECT_EQ(backend.status()["status"], "Stopped");
  EXPECT_EQ(saved_texts(), (std::vector<std::string>{"m0", "one two", "m1", "queued "}));
}

TEST_P(ChatDriverTest, AFailedModelCallEndsTheRunAsAnError) {
  // An empty debug_info means that the expected text is whatever classify_llm_error makes of the
  // command's error. The 401 case takes that path. The 400 case expects the service's own message,
  // "bad request body".
  struct Case {
    testing::Reply reply;
    std::string debug_info;
  };
  const std::vector<Case> cases = {
      {testing::Reply::text(401, R"({"error":{"message":"Invalid API key"}})", "application/json"), ""},
      {testing::Reply::text(400, R"({"type":"error","error":{"type":"invalid_request_error","message":"bad request body"}})",
                            "application/json"),
       "bad request body"},
  };
  for (const Case& c : cases) {
    // A new backend for each case keeps the request count and the recorded events separate.
    ChatBackend backend({.protocol = GetParam()});
    backend.server().enqueue(c.reply);
    auto answer = backend.commands().call("send_gui_message", {{"message", "hi"}});
    ASSERT_FALSE(answer);
    // A failed run announces agent_ready too, so the page does not wait for ever. The failure is
    // told by the status and by the command's error.
    ASSERT_TRUE(backend.wait_for_events("agent_ready"));
    ASSERT_TRUE(backend.wait_until_idle());
    const json status = backend.status();
    EXPECT_EQ(status["status"], "Error");
    EXPECT_EQ(status["is_streaming"], false);
    EXPECT_EQ(status["debug_info"], c.debug_info.empty() ? classify_llm_error(answer.error()) : c.debug_info)
        << answer.error();
    EXPECT_EQ(backend.server().requests().size(), 1u) << "neither retried nor summarised";
    // A run that failed goes through none of the steps that follow a good one, so not even
    // checking_context is recorded.
    EXPECT_EQ(step_keys(backend), std::vector<std::string>{});
  }
}

// A reply that began with 200 and has the service's error written into it,
// as each protocol writes one.
testing::Reply stream_with_error(Protocol protocol, const json& error) {
  // A chat completions stream carries the error as a bare data chunk with an "error" object. The
  // Messages form opens with an ordinary message_start and then sends an event named "error", so
  // there the failure arrives after the reply has begun.
  const std::vector<testing::SseEvent> events =
      protocol == Protocol::ChatCompletions
          ? std::vector<testing::SseEvent>{json{{"error", error}}.dump()}
          : std::vector<testing::SseEvent>{
                {"message_start", R"({"type":"message_start","message":{"id":"m","role":"assistant","content":[],"stop_reason":null,"usage":{"input_tokens":3,"output_tokens":1}}})"},
                {"error", json{{"type", "error"}, {"error", error}}.dump()}};
  return testing::Reply::stream({testing::sse_text(events)});
}

// Servers and proxies write an error into a stream that began with 200.
TEST_P(ChatDriverTest, AnErrorWrittenIntoTheStreamEndsTheRunWithTheServicesWords) {
  ChatBackend backend({.protocol = GetParam()});
  const json error = {{"message", "Incorrect API key provided."}, {"type", "invalid_request_error"},
                      {"param", nullptr}, {"code", "invalid_api_key"}};
  backend.server().enqueue(stream_with_error(GetParam(), error));
  (void)backend.commands().call("send_gui_message", {{"message", "hi"}});
  ASSERT_TRUE(backend.wait_for_events("agent_ready"));
  ASSERT_TRUE(backend.wait_until_idle());
  const json status = backend.status();
  EXPECT_EQ(status["status"], "Error");
  // The classifier is given the bare message here, without the wrapping JSON. The driver therefore
  // has to dig the message out of the stream's error before it classifies it.
  EXPECT_EQ(status["debug_info"], classify_llm_error("Incorrect API key provided."));
  // Guards the comparison above. If the classifier did not know these words, both sides could read
  // "Unknown error" and the test would pass without showing anything.
  EXPECT_NE(status["debug_info"], "Unknown error");
}

// The Messages protocol's commonest error in a stream: words that name no
// class of failure.
TEST_P(ChatDriverTest, AnErrorOfNoKnownClassShowsTheServicesWordsAndTheAnswerSaysFailedOnce) {
  ChatBackend backend({.protocol = GetParam()});
  const json error = {{"type", "overloaded_error"}, {"message", "Overloaded"}};
  backend.server().enqueue(stream_with_error(GetParam(), error));
  auto answer = backend.commands().call("send_gui_message", {{"message", "hi"}});
  ASSERT_FALSE(answer);
  // The prefix appears once in the command's error, however many layers the failure passed
  // through. The status below shows the service's word alone, without the prefix.
  EXPECT_EQ(answer.error(), "LLM request failed: Overloaded");
  ASSERT_TRUE(backend.wait_for_events("agent_ready"));
  ASSERT_TRUE(backend.wait_until_idle());
  const json status = backend.status();
  EXPECT_EQ(status["status"], "Error");
  EXPECT_EQ(status["debug_info"], "Overloaded");
}

TEST_P(ChatDriverTest, AQueuedRunThatFailsEndsAsAnErrorAndTheNextRuns) {
  ChatBackend backend({.protocol = GetParam()});
  // Both m1 and m2 have to be queued during this pause. m1 then meets the 401 and m2 the last
  // reply.
  backend.enqueue_stalled({.text = {"one ", "two"}}, 500ms);
  backend.server().enqueue(testing::Reply::text(401, R"({"error":{"message":"Invalid API key"}})", "application/json"));
  backend.enqueue({.text = {"three"}});
  auto first = backend.commands().start("send_gui_message", {{"message", "m0"}});
  ASSERT_TRUE(backend.wait_for_events("message_update"));
  (void)backend.commands().call("send_gui_message", {{"message", "m1"}});
  (void)backend.commands().call("send_gui_message", {{"message", "m2"}});
  ASSERT_TRUE(backend.wait_for_events("agent_ready"));
  ASSERT_TRUE(backend.wait_until_idle());
  EXPECT_EQ(updates(backend), (std::vector<std::string>{"one ", "two", "three"}));
  // The failed run gets no end-of-run work.
  EXPECT_EQ(step_keys(backend), (std::vector<std::string>{"checking_context", "checking_context", "agent_ended"}));
  // The status is that of the last run: m1's error does not outlast m2's success.
  EXPECT_EQ(backend.status()["status"], "Ready");
}

// No ChatBackend is built here, so the commands meet an application without an agent. The home and
// the state are replaced before the command harness is made, and they outlive it because locals
// are destroyed in reverse order.
TEST(ChatCommandsTest, BeforeInitialisationOnlyTheModeChanges) {
  testing::FakeHome home;
  testing::FreshAppState fresh;
  testing::CommandHarness commands;
  EXPECT_EQ(commands.call("send_gui_message", {{"message", "hi"}}), std::unexpected(std::string("Agent not initialized")));
  // Stopping when there is nothing to stop is a success, so the page may send it at any time.
  EXPECT_EQ(testing::reply_json(commands.call("stop_streaming")), json());
  // Mode names are matched exactly: "PLAN" in capitals is refused while "plan" is accepted.
  EXPECT_EQ(commands.call("set_tool_mode", {{"mode", "PLAN"}}),
            std::unexpected(std::string("Invalid mode. Use 'plan' or 'build'")));
  EXPECT_EQ(testing::reply_json(commands.call("set_tool_mode", {{"mode", "plan"}})), json());
  // Read straight from the application state because there is no agent to ask. The mode is kept
  // even though no agent exists yet.
  EXPECT_EQ(*app_state().tool_mode->lock(), "plan");
}

// A long answer: about one token per word.
std::string long_text(std::size_t words) {
  std::string text;
  for (std::size_t i = 0; i < words; ++i) text += "word ";
  return text;
}

TEST_P(ChatDriverTest, ARunOverTheThresholdCompactsTheSessionAndSavesItsMemory) {
  struct Language {
    std::string code;
    std::vector<std::string> texts;
    std::string memory_saved;
  };
  const std::vector<Language> languages = {
      {"en",
       {"Checking context...", "Compacting context...", "Calling LLM for summary...", "Compaction done",
        "Saving long-term memory...", "Calling LLM for memory...", "Saving long-term memory...", "Memory saved",
        "Syncing messages...", "Agent ended"},
       "Memory saved"},
      {"zh",
       {"检查上下文...", "压缩上下文...", "调用 LLM 生成摘要...", "压缩完成", "保存长期记忆...", "调用 LLM 保存记忆...",
        "保存长期记忆...", "记忆已保存", "同步消息...", "对话结束"},
       "记忆已保存"},
  };
  // Both languages run the same script and must give the same step keys. The texts and the
  // memory_saved message are what differ.
  for (const Language& language : languages) {
    SCOPED_TRACE(language.code);
    // T = 4800, the near point 800: the first run stays below it.
    ChatBackend backend({.protocol = GetParam(), .context_window = 6000, .language = language.code,
                         .keep_recent_tokens = 10});
    // The replies are used in this order: the first question, the second question, then the
    // summary. The 6000 words of the second answer are what push the context over the threshold of
    // 4800, which is four fifths of the 6000 window.
    backend.enqueue({.text = {"short answer"}});
    backend.enqueue({.text = {long_text(6000)}});
    // The part above the --- line becomes the summary and the facts below it go to long-term
    // memory. The checks further down find the first in a later request and the second in the
    // memory file.
    backend.enqueue_summary("Short summary.\n---\n## Facts\n- likes tabs");
    ASSERT_EQ(testing::reply_json(backend.commands().call("send_gui_message", {{"message", "first"}})), json());
    ASSERT_TRUE(backend.wait_until_idle());
    EXPECT_EQ(step_keys(backend), (std::vector<std::string>{"checking_context", "agent_ended"}));
    // Drops the first run's events, so that the lists below hold the second run alone.
    backend.host().clear();

    ASSERT_EQ(testing::reply_json(backend.commands().call("send_gui_message", {{"message", "second"}})), json());
    ASSERT_TRUE(backend.wait_until_idle());
    std::vector<std::string> names;
    std::vector<std::string> texts;
    for (const auto& event : backend.chat_events()) {
      if (event.name == "debug_info") texts.push_back(event.data["message"]);
      // Debug events go in by their step key and the rest by their event name. message_update is
      // left out because it would add nothing to the order of steps being tested.
      if (event.name != "message_update") names.push_back(event.name == "debug_info" ? event.data["step"].get<std::string>() : event.name);
    }
    // memory_saved stands twice in a row on purpose: once as the key of a debug_info step and once
    // as an event of its own. saving_memory is also sent twice, before and after the model is
    // asked.
    EXPECT_EQ(names, (std::vector<std::string>{"message_start", "message_end", "checking_context", "compacting",
                                               "calling_llm_summary", "compaction_done", "saving_memory",
                                               "calling_llm_memory", "saving_memory", "memory_saved",
                                               "memory_saved", "syncing_messages", "auto_compaction", "agent_ended",
                                               "agent_ready"}));
    EXPECT_EQ(texts, language.texts);
    EXPECT_EQ(backend.host().events("memory_saved"), (std::vector<json>{{{"message", language.memory_saved}}}));
    const json compaction = backend.host().events("auto_compaction").at(0);
    EXPECT_EQ(compaction["entries_removed"], 3) << "the session start, the first question and its answer";
    // Confirms that the run really passed the threshold, so the compaction was not set off by
    // something else.
    EXPECT_GT(compaction["tokens_before"].get<std::uint64_t>(), 4800u);
    EXPECT_EQ(compaction["tokens_saved"].get<std::uint64_t>(),
              compaction["tokens_before"].get<std::uint64_t>() - compaction["tokens_after"].get<std::uint64_t>());
    std::ifstream memory(core::config::memory_file_path());
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(memory), {}).find("- likes tabs"), std::string::npos);

    // The agent goes on from the compacted context.
    backend.enqueue({.text = {"third answer"}});
    // Only three entries were removed, so the long second answer is still in the context. The
    // third run therefore ends above 4800 again and needs a summary of its own; without this reply
    // it would find none at the server.
    backend.enqueue_summary("Again.\n---\n## Facts\n- likes tabs");
    ASSERT_EQ(testing::reply_json(backend.commands().call("send_gui_message", {{"message", "third"}})), json());
    ASSERT_TRUE(backend.wait_until_idle());
    const auto requests = backend.server().requests();
    ASSERT_GE(requests.size(), 4u);
    // The third question must carry the summary in place of the removed talk. The word "first"
    // came from the removed question, so finding it would mean that the agent still sent its old
    // context.
    EXPECT_NE(requests[3].body.find("Short summary."), std::string::npos);
    EXPECT_EQ(requests[3].body.find("first"), std::string::npos);
  }
}

TEST_P(ChatDriverTest, AfterAnAutomaticCompactionTheAgentGoesOnAsAfterALoadOfTheFile) {
  // The stored talk ends in a branch summary b. The next run's long answer
  // passes the threshold (800), and the kept part reaches back past b to u2.
  const std::string answer = long_text(1000);
  // With 5000 characters the kept part is 5000 / 4 + 30 = 1280 tokens. The new answer takes about
  // 1250 of them, and the remaining 30 let the kept part reach back over the short entries before
  // it.
  ChatBackend backend({.protocol = GetParam(), .context_window = 1000, .keep_recent_tokens = answer.size() / 4 + 30});
  using testing::ten_tokens;
  // Each entry names its parent, so the ids form one chain: start, u1, a1, u2, a2, b. A broken
  // link would change what a load of the file gives.
  const std::filesystem::path path = testing::store_session(
      "--stored--/summarised.jsonl",
      {testing::start_entry(), testing::user_entry("u1", "s", 10, ten_tokens("question one")),
       testing::assistant_entry("a1", "u1", 20, {testing::text_block(ten_tokens("answer one"))}),
       testing::user_entry("u2", "a1", 30, ten_tokens("question two")),
       testing::assistant_entry("a2", "u2", 40, {testing::text_block(ten_tokens("answer two"))}),
       testing::branch_summary_entry("b", "a2", "They tried the left way.", 50)});
  ASSERT_EQ(testing::reply_json(backend.commands().call("session_load", {{"path", path.string()}})),
            json("Loaded session from: " + path.string()));
  backend.enqueue({.text = {answer}});
  backend.enqueue_summary("They talked.");
  ASSERT_EQ(testing::reply_json(backend.commands().call("send_gui_message", {{"message", "second"}})), json());
  ASSERT_TRUE(backend.wait_until_idle());
  // The three removed entries are the start, u1 and a1, so the kept part begins at u2. The branch
  // summary is then inside the kept part, which is the case this test is about.
  ASSERT_EQ(backend.host().events("auto_compaction").at(0)["entries_removed"], 3);
  // Copied after the compaction and before the third question. The running agent and the later
  // load thus start from the same stored state; a copy taken later would already hold the third
  // turn.
  const std::filesystem::path copy = path.parent_path() / "copy.jsonl";
  std::filesystem::copy_file(path, copy);

  // The third run ends above the threshold too, but what it would summarise
  // is the summary alone: no second compaction, so no summary is queued.
  const testing::NextTurn compacted = testing::run_next_turn(backend, "third");
  EXPECT_EQ(backend.host().events("auto_compaction").size(), 1u);
  std::vector<std::string> texts;
  for (const auto& message : compacted.messages) texts.push_back(testing::text_of(message));
  // The summary takes the place of what was removed, and the kept entries follow in their old
  // order, the branch summary among them. The number 1391 is counted from the texts, so changing
  // the length of a stored message or of the long answer changes it.
  EXPECT_EQ(texts, (std::vector<std::string>{"[Context Compacted - 1391 tokens before]\nThey talked.",
                                             ten_tokens("question two"), ten_tokens("answer two"),
                                             "[Branch Summary]\nThey tried the left way.", "second", answer}));
  ASSERT_EQ(testing::reply_json(backend.commands().call("session_load", {{"path", copy.string()}})),
            json("Loaded session from: " + copy.string()));
  const testing::NextTurn loaded = testing::run_next_turn(backend, "third");
  // The running agent and a session loaded from the copy must agree on the messages, on the rows
  // and on the request sent. A difference would mean that a restart changes what the model sees.
  EXPECT_EQ(compacted.messages, loaded.messages);
  EXPECT_EQ(compacted.rows, loaded.rows);
  // Without this, two empty requests would also count as equal.
  EXPECT_FALSE(compacted.request.empty());
  EXPECT_EQ(compacted.request, loaded.request);
}

TEST_P(ChatDriverTest, ARunNearTheThresholdSavesMemoryInBothModes) {
  // Memory is saved near the threshold whether automatic compaction is on or off, and the steps
  // are the same either way.
  for (const bool compaction : {true, false}) {
    SCOPED_TRACE(compaction ? "pre-compaction" : "manual mode");
    // T = 800: below 4000 the near point is 0, so every run saves memory.
    ChatBackend backend({.protocol = GetParam(), .context_window = 1000, .compaction_enabled = compaction});
    backend.enqueue({.text = {"short answer"}});
    backend.enqueue_summary("Context.\n---\n## Facts\n- prefers tea");
    ASSERT_EQ(testing::reply_json(backend.commands().call("send_gui_message", {{"message", "hello"}})), json());
    ASSERT_TRUE(backend.wait_until_idle());
    EXPECT_EQ(step_keys(backend), (std::vector<std::string>{"checking_context", "saving_memory", "calling_llm_memory",
                                                            "memory_saved", "agent_ended"}));
    // The second debug event is the saving_memory step. Its text here is "Saving memory...", not
    // the "Saving long-term memory..." that a compaction shows, so the page can tell the two apart
    // although the step key is the same.
    EXPECT_EQ(backend.host().events("debug_info").at(1)["message"], "Saving memory...");
    EXPECT_EQ(backend.host().events("memory_saved").size(), 1u);
  }
}

TEST_P(ChatDriverTest, NoAutomaticCompactionWithoutASummaryModel) {
  // A threshold of 0: every run with a context is over it.
  ChatBackend backend({.protocol = GetParam(), .threshold = 0.0F});
  // Removed after the backend is set up, so the chat itself still has its model and can answer;
  // only the summary has none.
  ChatBackend::manager()->set_summary_model(std::nullopt, std::nullopt);
  backend.enqueue({.text = {"an answer"}});
  ASSERT_EQ(testing::reply_json(backend.commands().call("send_gui_message", {{"message", "hello"}})), json());
  ASSERT_TRUE(backend.wait_until_idle());
  EXPECT_EQ(step_keys(backend), (std::vector<std::string>{"checking_context", "compacting", "calling_llm_summary",
                                                          "compaction_failed", "agent_ended"}));
  // The one request is the question itself. The step calling_llm_summary is announced, but the
  // compaction fails before anything is sent to the server.
  EXPECT_EQ(backend.server().requests().size(), 1u);
  EXPECT_EQ(saved_texts().size(), 2u) << "the history stays";
}

TEST(SetModelTest, TheChosenModelReachesTheAgentTheManagerAndTheSettings) {
  ChatBackend backend;
  nlohmann::json catalogue = backend.catalogue_json();
  // The new entry is a copy of the catalogue's first model with a few fields changed, so it stays
  // complete when the fields of a model entry change.
  json deepseek = catalogue["providers"]["local"]["models"][0];
  deepseek["id"] = "ds";
  deepseek["api_type"] = "deepseek";
  deepseek["api_key_env"] = "VORL_CHAT_TEST_UNSET_KEY";
  deepseek["context_window"] = 4321;
  catalogue["providers"]["local"]["models"].push_back(deepseek);
  // Written after the backend has started. set_model finds "ds" further down, so it has to look at
  // the file and not at a catalogue kept from the start.
  std::ofstream(core::config::models_config_path()) << catalogue.dump();
  // Removes the variable in case the machine has it set, so that the Authorization header checked
  // below is the same everywhere.
  unsetenv("VORL_CHAT_TEST_UNSET_KEY");

  auto& commands = backend.commands();
  EXPECT_EQ(commands.call("set_model", {{"provider", "local"}, {"modelId", "nope"}}),
            std::unexpected(std::string("Model nope not found in provider local")));
  // Two quick calls: the second is the one on disk.
  EXPECT_EQ(testing::reply_json(commands.call("set_model", {{"provider", "local"}, {"modelId", "m1"}})), json());
  EXPECT_EQ(testing::reply_json(commands.call("set_model", {{"provider", "local"}, {"modelId", "ds"}})), json());
  // The answers do not have to wait for the settings to reach the disk, so the file is read after
  // the commands have gone idle.
  commands.wait_idle();

  const llm::Model model = ChatBackend::agent()->state_snapshot().model;
  EXPECT_EQ(model.id, "ds");
  EXPECT_EQ(model.api, llm::Api::DeepSeekChat);
  ASSERT_TRUE(model.headers);
  EXPECT_EQ(model.headers->at("Authorization"), "Bearer ");
  EXPECT_EQ(ChatBackend::manager()->model()->id, "ds");
  // The odd window of 4321 belongs to "ds" alone, so finding it here proves that compaction now
  // measures by the new model. With the old window, the threshold would be worked out for the
  // wrong one.
  EXPECT_EQ(core::session::compaction_context_window(*ChatBackend::manager()), 4321u);
  const json status = backend.status();
  EXPECT_EQ(status["model"], "ds");
  EXPECT_EQ(status["api_type"], "deepseek");
  std::ifstream file(core::config::settings_path());
  const json saved = json::parse(file);
  EXPECT_EQ(saved["active_model"], "ds");
  EXPECT_EQ(saved["active_api_type"], "deepseek");
}

TEST(SetModelTest, ABusyChatKeepsItsModel) {
  ChatBackend backend;
  // The pause keeps the run busy while set_model is called. The future is collected at the end, so
  // the run is over before the backend goes away.
  backend.enqueue_stalled({.text = {"a", "b"}}, 1s);
  auto sent = backend.commands().start("send_gui_message", {{"message", "hi"}});
  ASSERT_TRUE(backend.wait_for_events("message_update"));
  EXPECT_EQ(backend.commands().call("set_model", {{"provider", "local"}, {"modelId", "m1"}}),
            std::unexpected(std::string("Agent is busy, cannot change model")));
  (void)sent.get();
}

TEST(SetToolModeTest, TheModeTextReplacesTheWholePrompt) {
  ChatBackend backend({.language = "zh"});
  EXPECT_EQ(testing::reply_json(backend.commands().call("set_tool_mode", {{"mode", "plan"}})), json());
  // The agent's prompt is compared whole: anything left over from the prompt before the change
  // would make it differ.
  EXPECT_EQ(ChatBackend::agent()->system_prompt(), tool_mode_prompt(true, true));
  EXPECT_EQ(backend.status()["tool_mode"], "plan");
  EXPECT_EQ(testing::reply_json(backend.commands().call("set_tool_mode", {{"mode", "build"}})), json());
  // size() counts bytes, so a change to the wording of the build text, or to its language, has to
  // be followed here.
  EXPECT_EQ(ChatBackend::agent()->system_prompt().size(), 226u);
}

TEST_P(ChatDriverTest, UserTextsNeverReachInfoLines) {
  ChatBackend backend({.protocol = GetParam()});
  testing::LogCapture log({std::string(kChatLogTarget)});
  const std::string marker = "sk-MARKER-7731";
  // The marker is placed in the thinking, the reply, the tool's command with its output, and the
  // user's message. Each is a different way for a user's text to reach the log.
  backend.enqueue({.thinking = {"I think " + marker}, .text = {"said " + marker},
                   .calls = {{"call_1", "bash", json{{"command", "echo " + marker}}.dump()}}});
  backend.enqueue({.text = {"ok"}});
  ASSERT_EQ(testing::reply_json(backend.commands().call("send_gui_message", {{"message", "use " + marker}})), json());
  ASSERT_TRUE(backend.wait_until_idle());
  bool in_debug = false;
  for (const auto& line : log.lines()) {
    if (line.find(marker) == std::string::npos) continue;
    // A captured line begins with its level, so the prefix tells whether the text stayed at debug
    // or trace.
    EXPECT_TRUE(line.starts_with("debug ") || line.starts_with("trace ")) << line;
    in_debug = true;
  }
  // Without this check the test would also pass if nothing had been logged at all.
  EXPECT_TRUE(in_debug) << "the texts are still there to debug with";
}

TEST_P(ChatDriverTest, ThinkingIsTaggedAndClosedBeforeTheAnswer) {
  ChatBackend backend({.protocol = GetParam()});
  // The control character at the end of the answer must not reach the page, as the expected
  // "answer" shows. The tags are updates of their own, and the closing one has to come before the
  // first piece of the answer.
  backend.enqueue({.thinking = {"hmm", " ok"}, .text = {"answer\x01"}});
  ASSERT_EQ(testing::reply_json(backend.commands().call("send_gui_message", {{"message", "q"}})), json());
  ASSERT_TRUE(backend.wait_until_idle());
  EXPECT_EQ(updates(backend), (std::vector<std::string>{"<thinking>", "hmm", " ok", "</thinking>", "answer"}));
}

TEST_P(ChatDriverTest, AFeishuRunRepliesToItsChatAndAWindowRunDoesNot) {
  ChatBackend backend({.protocol = GetParam()});
  std::vector<std::pair<std::string, std::string>> replies;
  // The sender can be called on a thread other than this one, so the list is locked both where it
  // is filled and where it is read.
  std::mutex mutex;
  set_feishu_reply_sender([&](const std::string& chat, const std::string& text) -> std::expected<std::string, std::string> {
    std::lock_guard lock(mutex);
    replies.emplace_back(chat, text);
    return "msg";
  });
  backend.enqueue_stalled({.text = {"from ", "feishu"}}, 300ms);
  backend.enqueue({.text = {"for the window"}});
  // Sending blocks until the run has ended, so it gets a thread of its own. The window message can
  // then be queued while the Feishu run is still streaming.
  std::thread feishu([&] {
    EXPECT_TRUE(send_message_to_agent(backend.commands().handle(), "hello", {}, Origin::feishu("oc_1")));
  });
  ASSERT_TRUE(backend.wait_for_events("message_update"));
  (void)backend.commands().call("send_gui_message", {{"message", "window"}});
  feishu.join();
  ASSERT_TRUE(backend.wait_until_idle());
  // Cleared once both runs are over and before the list and the mutex go out of scope, since the
  // sender refers to them.
  set_feishu_reply_sender(nullptr);
  std::lock_guard lock(mutex);
  // The two pieces arrive as one reply, addressed to the chat that asked. The window's answer adds
  // nothing, although it ran straight after the Feishu run.
  EXPECT_EQ(replies, (std::vector<std::pair<std::string, std::string>>{{"oc_1", "from feishu"}}));
}

TEST_P(ChatDriverTest, SixteenSendsAtOnceAnswerEachAcceptedMessageOnce) {
  ChatBackend backend({.protocol = GetParam()});
  // Sixteen replies cover the case in which every send is accepted. Some may be refused, since ten
  // can wait behind the running one; the checks below therefore count what was accepted and do not
  // assume a number.
  for (int i = 0; i < 16; ++i) backend.enqueue({.text = {"answer"}});
  std::atomic<int> ready = 0;
  std::atomic<int> accepted = 0;
  std::vector<std::thread> senders;
  for (int i = 0; i < 16; ++i) {
    senders.emplace_back([&, i] {
      // Each thread reports in and then spins until all sixteen have, so the sends start as close
      // together as possible. Without this the early threads might finish before the late ones
      // start.
      ++ready;
      while (ready < 16) std::this_thread::yield();
      auto sent = send_message_to_agent(backend.commands().handle(), "m" + std::to_string(i), {}, Origin::window());
      if (sent) ++accepted;
      else EXPECT_EQ(sent.error(), kQueueFull);
    });
  }
  for (auto& sender : senders) sender.join();
  ASSERT_TRUE(backend.wait_until_idle());
  std::map<std::string, int> users;
  for (const auto& message : ChatBackend::saved_messages()) {
    // Each sender uses a text of its own, so a count above 1 means that a message ran twice, and
    // fewer keys than accepted sends means that one was lost.
    if (message.role == llm::Role::User) ++users[testing::text_of(message)];
  }
  EXPECT_EQ(users.size(), static_cast<std::size_t>(accepted.load()));
  for (const auto& [text, count] : users) EXPECT_EQ(count, 1) << text;
  EXPECT_EQ(backend.host().events("message_start").size(), static_cast<std::size_t>(accepted.load()));
  // Never two runs at once: each answer ends before the next begins.
  std::string order;
  for (const auto& event : backend.chat_events()) {
    if (event.name == "message_start") order += 's';
    if (event.name == "message_end") order += 'e';
  }
  // Three accepted messages must give "sesese". Two runs overlapping would show as "ss" somewhere
  // in the order.
  std::string alternating;
  for (int i = 0; i < accepted; ++i) alternating += "se";
  EXPECT_EQ(order, alternating);
}

TEST_P(ChatDriverTest, ASendAsARunEndsAlwaysRuns) {
  ChatBackend backend({.protocol = GetParam()});
  // The second send falls around the moment at which the first run ends: it may be queued or may
  // start a run itself. Repeating the round gives both outcomes a chance, and either way the
  // message has to be answered.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    // Cleared each round, because the waits and the list of updates count from the last clear.
    backend.host().clear();
    backend.enqueue({.text = {"first"}});
    backend.enqueue({.text = {"second"}});
    auto first = backend.commands().start("send_gui_message", {{"message", "a"}});
    ASSERT_TRUE(backend.wait_for_events("message_end"));
    (void)backend.commands().call("send_gui_message", {{"message", "b"}});
    (void)first.get();
    ASSERT_TRUE(backend.wait_until_idle());
    ASSERT_TRUE(backend.wait_for_events("message_end", 2));
    EXPECT_EQ(updates(backend), (std::vector<std::string>{"first", "second"}));
  }
}

TEST_P(ChatDriverTest, ASendRightAfterAStopKeepsItsStatus) {
  ChatBackend backend({.protocol = GetParam()});
  // The second message goes out right after the stop, while the stopped run may still be
  // finishing. That run's late end must not put "Stopped" over the status of the new one, so the
  // last status has to be "Ready".
  backend.enqueue_stalled({.text = {"one ", "two"}}, 30s);
  backend.enqueue({.text = {"after"}});
  auto first = backend.commands().start("send_gui_message", {{"message", "a"}});
  ASSERT_TRUE(backend.wait_for_events("message_update"));
  (void)backend.commands().call("stop_streaming");
  (void)backend.commands().call("send_gui_message", {{"message", "b"}});
  ASSERT_TRUE(backend.wait_until_idle());
  ASSERT_TRUE(backend.wait_for_events("agent_ready"));
  EXPECT_EQ(updates(backend), (std::vector<std::string>{"one ", "after"}));
  EXPECT_EQ(backend.status()["status"], "Ready");
  EXPECT_EQ(saved_texts(), (std::vector<std::string>{"a", "one ", "b", "after"}));
}

}  // namespace
}  // namespace vorl::app::chat
