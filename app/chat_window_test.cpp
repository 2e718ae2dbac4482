// The chat end to end: the built program in its own display, its model a
// loopback fake, driven by keys as a user would. A message typed and sent
// reaches the model and its answer streams into the window; an answer that
// calls `read` runs the tool and shows its card; Esc stops a streaming reply;
// and going back to an earlier question in the session tree and asking
// again leaves two branches under one parent in the session file; a
// message sent during a compaction gets its answer on screen, as reopening
// the session shows it; a stop puts the queued messages back into the
// composer; a link in an answer that nothing can open says so; and a first
// start with no model chosen gets its model in the status line.
// Screenshots of each step go to $VORL_SCREENSHOT_DIR (else the fake home).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/program_window_fixture_for_tests.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/model_replies.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ProgramWindow;
using testing::Protocol;
using testing::ReplyScript;

constexpr std::string_view kStopped = "streaming_stopped event sent";
// The program's log line each time the page reads the session's messages.
constexpr std::string_view kMessagesRead = "get_agent_messages: returning";
constexpr std::string_view kWebProcessEnded = "; loading the page again";
// The page loaded again asks for the conversation once it has initialised.
constexpr std::string_view kReloadedPageReady = "Already initialized, skipping";
constexpr std::string_view kQueued = "Message queued, queue length:";
constexpr std::string_view kRunEnded = "agent_ready event emitted";
constexpr std::string_view kCompactionStarted = "[Compaction] Starting compaction check";
constexpr std::string_view kSessionSought = "[FIND_SESSION] Found";

// The conversation below the notices, above the composer and left of its
// scroll bar (which fades in and out).
constexpr testing::ScreenRegion kConversationBelowNotices{410, 220, 360, 240};
// Notices stand above the conversation and move it down while they last: a
// screen still for longer than the longest info notice (8 s) shows none.
constexpr auto kNoticesClosed = 9s;

// The conversation's left edge: an answer's lines start there, the user's
// own messages (on the right) never reach it.
constexpr testing::ScreenRegion kAnswerEdge{406, 40, 50, 400};

// Where the menu button lies in the program's window.
constexpr int kMenuX = 18;
constexpr int kMenuY = 18;

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class ChatWindowTest : public ProgramWindowTest {
 protected:
  // The program in `home` on a fake model speaking `protocol`, initialised.
  std::unique_ptr<ProgramWindow> open(Protocol protocol, const fs::path& home) {
    testing::write_fake_models(home, model_.url("/v1"), protocol);
    auto window = start(home);
    if (window && !window->wait_for_log(kInitialized)) {
      ADD_FAILURE() << "the agent was not initialised\n" << window->log();
      return nullptr;
    }
    return window;
  }
  std::unique_ptr<ProgramWindow> open(Protocol protocol) { return open(protocol, home_.path()); }

  fs::path shoot(ProgramWindow& window, const std::string& name) { return ProgramWindowTest::shoot(window, home_.path(), name); }

  // Types `text` into the composer and sends it with Enter.
  static void send(ProgramWindow& window, const std::string& text) {
    ASSERT_TRUE(window.click(kComposerX, kComposerY));
    ASSERT_TRUE(window.type(text));
    ASSERT_TRUE(window.keys({"Return"}));
  }

  // Sends `text` into an empty conversation and waits until its answer has
  // begun to show.
  // A web process that ends while the message is typed takes the keys with
  // it; the message is typed again into the page loaded in its place.
  static void send_and_see_the_answer_begin(ProgramWindow& window, const std::string& text) {
    const std::size_t ends = occurrences(window.log(), kWebProcessEnded);
    const std::size_t loads = occurrences(window.log(), kPageLoaded);
    ASSERT_TRUE(window.click(kComposerX, kComposerY));
    ASSERT_TRUE(window.type(text));
    ASSERT_TRUE(window.redraw_after([&] { return window.keys({"Return"}).has_value(); }, kAnswerEdge))
        << "no answer showed\n" << window.log();
    if (occurrences(window.log(), kWebProcessEnded) == ends) return;
    ASSERT_TRUE(window.wait_for_log(kPageLoaded, 30s, loads + 1)) << window.log();
    ASSERT_TRUE(window.wait_for_log(kReloadedPageReady, 30s)) << window.log();
    ASSERT_TRUE(window.click(kComposerX, kComposerY));
    ASSERT_TRUE(window.type(text));
    ASSERT_TRUE(window.redraw_after([&] { return window.keys({"Return"}).has_value(); }, kAnswerEdge))
        << "no answer showed\n" << window.log();
  }

  // The window with a long story streaming that never finishes, its run begun.
  std::unique_ptr<ProgramWindow> open_with_a_story_streaming() {
    model_.enqueue(testing::stalled_reply(Protocol::ChatCompletions,
                                          {.text = {"This answer begins ", "and never finishes."}}, 60s));
    auto window = open(Protocol::ChatCompletions);
    if (window == nullptr) return nullptr;
    send_and_see_the_answer_begin(*window, "Tell me a long story");
    EXPECT_TRUE(window->wait_for_log(kRunStarted, 30s)) << window->log();
    return window;
  }

  // The main menu's item `downs` below the first, until the program logs
  // `done` once more: an item off (while the page still takes a reply for
  // streaming) is skipped, and what was opened instead is closed.
  static bool choose_from_menu(ProgramWindow& window, int downs, std::string_view done) {
    const std::size_t times = occurrences(window.log(), done) + 1;
    std::vector<std::string> keys(static_cast<std::size_t>(downs), "Down");
    keys.emplace_back("Return");
    return window.wait_for(
        [&] {
          if (!click_and_wait(window, kMenuX, kMenuY) || !window.keys(keys)) return false;
          if (window.wait_for_log(done, 3s, times)) return true;
          (void)window.keys({"Escape"});
          return false;
        },
        60s);
  }

  // The request bodies the fake model got, in order.
  std::vector<std::string> asked() const {
    std::vector<std::string> bodies;
    for (const auto& request : model_.requests()) bodies.push_back(request.body);
    return bodies;
  }

  testing::TempDir home_;
  testing::FakeHttpServer model_;
};

TEST_F(ChatWindowTest, ATypedMessageStreamsItsAnswerAndAReadCallShowsItsCard) {
  for (const Protocol protocol : {Protocol::ChatCompletions, Protocol::Messages}) {
    SCOPED_TRACE(testing::protocol_name(protocol));
    const std::string tag = protocol == Protocol::ChatCompletions ? "completions" : "messages";
    testing::TempDir home;  // a log of its own
    const fs::path notes = home.write("notes.txt", "The meeting moved to Thursday.\n");
    // The first answer stalls after its first piece, so that it is seen half done.
    model_.enqueue(testing::stalled_reply(
        protocol, {.text = {"Streaming **works**: ", "this sentence ", "arrived in pieces."}}, 4s));
    model_.enqueue(testing::streamed_reply(
        protocol, {.text = {"Let me read the notes."},
                   .calls = {{"call_read_1", "read", nlohmann::json{{"path", notes.string()}}.dump()}}}));
    model_.enqueue(testing::streamed_reply(protocol, {.text = {"The notes say the meeting moved to Thursday."}}));
    const std::size_t before = model_.requests().size();
    auto window = open(protocol, home.path());
    ASSERT_NE(window, nullptr);

    send_and_see_the_answer_begin(*window, "Hello from the keyboard");
    ASSERT_TRUE(model_.wait_for_requests(before + 1, 30s)) << window->log();
    EXPECT_NE(asked().back().find("Hello from the keyboard"), std::string::npos);
    ASSERT_TRUE(window->wait_for_log(kRunStarted, 30s));
    shoot(*window, "chat-" + tag + "-1-streaming");
    ASSERT_TRUE(window->wait_for_log(kReplyEnded, 30s)) << window->log();
    shoot(*window, "chat-" + tag + "-2-answered");

    send(*window, "What do my notes say?");
    ASSERT_TRUE(window->wait_for_log("ToolExecutionEnd: call_read_1 (error=false)", 30s)) << window->log();
    ASSERT_TRUE(window->wait_for_log(kReplyEnded, 30s, 3)) << window->log();
    ASSERT_EQ(model_.requests().size(), before + 3);
    // The tool's result went back to the model.
    EXPECT_NE(asked().back().find("The meeting moved to Thursday."), std::string::npos);
    shoot(*window, "chat-" + tag + "-3-tool-card");
    EXPECT_TRUE(window->running());
  }
}

TEST_F(ChatWindowTest, EscapeStopsAStreamingReply) {
  auto window = open_with_a_story_streaming();
  ASSERT_NE(window, nullptr);
  if (HasFailure()) return;
  shoot(*window, "chat-stop-1-streaming");
  const auto streaming = window->pixels();
  ASSERT_TRUE(streaming) << streaming.error();
  ASSERT_TRUE(window->keys({"Escape"}));
  ASSERT_TRUE(window->wait_for_log(kStopped, 20s)) << window->log();
  EXPECT_NE(window->log().find("[EventLoop] streaming_stopped event sent, exiting"), std::string::npos);
  // The page shows the stop.
  EXPECT_TRUE(window->wait_for_redraw(*streaming));
  shoot(*window, "chat-stop-2-stopped");
  // The window takes the next message at once.
  model_.enqueue(testing::streamed_reply(Protocol::ChatCompletions, {.text = {"Here again."}}));
  send(*window, "Are you there?");
  EXPECT_TRUE(window->wait_for_log(kReplyEnded, 30s)) << window->log();
}

// Where nothing handles web links (no application for them in the data
// folders), a link clicked in an answer says so in an error notice.
TEST_F(ChatWindowTest, ALinkNothingCanOpenSaysSoInANotice) {
  constexpr std::uint32_t kLinkColour = 0x0b57d0;   // the light theme's accent
  constexpr std::uint32_t kErrorColour = 0xb3261e;  // and its error notices' text and border
  constexpr testing::ScreenRegion kConversation{400, 40, 400, 420};
  constexpr testing::ScreenRegion kNotices{400, 36, 400, 120};  // the top of the chat pane
  testing::write_fake_models(home_.path(), model_.url("/v1"));
  model_.enqueue(testing::streamed_reply(Protocol::ChatCompletions,
                                         {.text = {"The report is at [the report page](http://127.0.0.1:9/report)."}}));
  const fs::path no_handlers = home_.path() / "no-handlers";
  fs::create_directories(no_handlers);
  auto window = start(home_.path(), ProgramWindow::Output::Log, {"XDG_DATA_DIRS=" + no_handlers.string()});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->wait_for_log(kInitialized)) << window->log();
  send(*window, "Where is the report?");
  ASSERT_TRUE(window->wait_for_log(kReplyEnded, 30s)) << window->log();
  std::optional<testing::ScreenRegion> link;
  ASSERT_TRUE(window->wait_for_pixels(
      [&](const testing::Pixels& shown) { return (link = testing::colour_box(shown, kLinkColour)).has_value(); },
      kConversation))
      << "no link shown";
  ASSERT_TRUE(window->wait_for_still());
  const auto before = window->pixels(kNotices);
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(testing::colour_box(*before, kErrorColour), std::nullopt);

  ASSERT_TRUE(window->click(link->x + link->width / 2, link->y + link->height / 2));
  EXPECT_TRUE(window->wait_for_log("Failed to open link:", 20s)) << window->log();
  EXPECT_TRUE(window->wait_for_pixels(
      [](const testing::Pixels& shown) { return testing::colour_box(shown, kErrorColour).has_value(); }, kNotices,
      10s))
      << "no error notice";
  shoot(*window, "link-failed-800x600");
}

// The entries of the session files (lines {"type", "data"}), by the id of their parent.
std::map<std::string, std::vector<nlohmann::json>> children_by_parent(const fs::path& sessions) {
  std::map<std::string, std::vector<nlohmann::json>> children;
  if (!fs::exists(sessions)) return children;
  for (const auto& file : fs::recursive_directory_iterator(sessions)) {
    if (file.path().extension() != ".jsonl") continue;
    std::ifstream in(file.path());
    for (std::string line; std::getline(in, line);) {
      auto entry = nlohmann::json::parse(line, nullptr, false);
      if (!entry.is_object() || !entry.contains("data") || !entry["data"].is_object()) continue;
      const auto& parent = entry["data"].value("parent_id", nlohmann::json());
      if (parent.is_string()) children[parent.get<std::string>()].push_back(entry);
    }
  }
  return children;
}

bool is_user_message(const nlohmann::json& entry) {
  if (entry.value("type", "") != "Message") return false;
  const auto& message = entry["data"].value("message", nlohmann::json::object());
  return message.is_object() && message.value("role", "") == "User";
}

TEST_F(ChatWindowTest, GoingBackInTheTreeAndAskingAgainMakesASecondBranch) {
  for (const char* answer : {"First answer.", "Second answer.", "Third answer, on a new branch."}) {
    model_.enqueue(testing::streamed_reply(Protocol::ChatCompletions, {.text = {answer}}));
  }
  auto window = open(Protocol::ChatCompletions);
  ASSERT_NE(window, nullptr);
  send(*window, "first question");
  ASSERT_TRUE(window->wait_for_log(kReplyEnded, 30s, 1)) << window->log();
  send(*window, "second question");
  ASSERT_TRUE(window->wait_for_log(kReplyEnded, 30s, 2)) << window->log();

  // Menu, "Session tree" (the fifth item); the tree opens on the current
  // leaf, the second answer: one up is the second question, Enter goes there.
  ASSERT_TRUE(click_and_wait(*window, kMenuX, kMenuY));
  ASSERT_TRUE(window->keys({"Down", "Down", "Down", "Down", "Return"}));
  ASSERT_TRUE(wait_for_dialogs(*window, 1));
  shoot(*window, "chat-tree-1-dialog");
  ASSERT_TRUE(window->redraw_after([&] { return window->keys({"Up"}).has_value(); }));
  shoot(*window, "chat-tree-2-selected");
  // Going there closes the tree, and the chat is drawn again from the session.
  const std::size_t reads = occurrences(window->log(), kMessagesRead);
  ASSERT_TRUE(window->keys({"Return"}));
  ASSERT_TRUE(wait_for_dialogs(*window, 0));
  ASSERT_TRUE(window->wait_for_log(kMessagesRead, 30s, reads + 1)) << window->log();
  shoot(*window, "chat-tree-3-navigated");

  send(*window, "second question, asked again");
  ASSERT_TRUE(window->wait_for_log(kReplyEnded, 30s, 3)) << window->log();
  shoot(*window, "chat-tree-4-new-branch");

  const auto children = children_by_parent(home_.path() / ".dazeruvuv" / "agent" / "default" / "sessions");
  std::vector<std::string> branch_points;
  for (const auto& [parent, entries] : children) {
    if (std::count_if(entries.begin(), entries.end(), is_user_message) == 2) branch_points.push_back(parent);
  }
  EXPECT_EQ(branch_points.size(), 1U) << "the session file holds no parent with two user branches";
}

// How many pixels of `a` have no like pixel (each channel within 64) in `b`
// at their place or a pixel beside it: the same text laid out again may land
// a fraction of a pixel away and be smoothed a little differently.
std::size_t unlike_pixels(const testing::Pixels& a, const testing::Pixels& b) {
  const int width = a.region.width;
  const int height = a.region.height;
  if (width != b.region.width || height != b.region.height) return a.rgb.size() / 3;
  const auto channel = [](const testing::Pixels& p, int x, int y, int c) {
    return static_cast<int>(static_cast<unsigned char>(p.rgb[(static_cast<std::size_t>(y) * p.region.width + x) * 3 + c]));
  };
  const auto like = [&](int x, int y, int bx, int by) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(channel(a, x, y, c) - channel(b, bx, by, c)) > 64) return false;
    return true;
  };
  std::size_t unlike = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bool found = false;
      for (int by = std::max(0, y - 1); by <= std::min(height - 1, y + 1) && !found; ++by)
        for (int bx = std::max(0, x - 1); bx <= std::min(width - 1, x + 1) && !found; ++bx) found = like(x, y, bx, by);
      if (!found) ++unlike;
    }
  }
  return unlike;
}

// The compaction keeps only the last few tokens, so that a short session
// has something to compact.
void keep_few_tokens_at_compaction(const fs::path& home) {
  const fs::path file = home / ".dazeruvuv" / "agent" / "settings.json";
  nlohmann::json settings = nlohmann::json::parse(std::ifstream(file));
  settings["compaction"] = {{"enabled", false}, {"threshold", 0.8}, {"keep_recent_tokens", 10}};
  std::ofstream(file) << settings.dump(2);
}

// Three times: three turns, then Compact session from the menu, its summary
// held by the model, and a message sent meanwhile; the program queues it and
// runs it once the compaction ends, its answer pausing halfway. The answer
// stays on screen, and the
// conversation shows what reopening the session (Resume last session) shows.
TEST_F(ChatWindowTest, AMessageSentDuringACompactionKeepsItsAnswerOnScreen) {
  testing::write_fake_models(home_.path(), model_.url("/v1"), Protocol::ChatCompletions);
  keep_few_tokens_at_compaction(home_.path());
  auto window = start(home_.path());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->wait_for_log(kInitialized)) << window->log();
  std::size_t ended = 0;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string tag = "chat-compaction-" + std::to_string(round);
    for (int turn = 1; turn <= 3; ++turn) {
      const std::string n = std::to_string(round) + "." + std::to_string(turn);
      model_.enqueue(testing::streamed_reply(Protocol::ChatCompletions, {.text = {"Answer " + n + "."}}));
      send(*window, "Question " + n);
      ASSERT_TRUE(window->wait_for_log(kRunEnded, 30s, ++ended)) << window->log();
    }
    testing::Reply summary = testing::summary_reply(Protocol::ChatCompletions, "They asked questions, round " + std::to_string(round) + ".");
    // Until the message sent meanwhile is queued, however slow the machine.
    const auto compacting = std::make_shared<testing::Gate>();
    summary.body.at(0).held_by = compacting;
    model_.enqueue(std::move(summary));
    // The queued message's answer is still streaming when the compaction's command answers.
    model_.enqueue(testing::stalled_reply(
        Protocol::ChatCompletions,
        {.text = {"The answer to the message ", "sent during compaction " + std::to_string(round) + "."}}, 3s));
    const std::size_t asked_before = model_.requests().size();

    // Menu, "Compact session" (the seventh item), again while the page still
    // takes the last reply for streaming and keeps the item off.
    ASSERT_TRUE(choose_from_menu(*window, 6, kCompactionStarted)) << window->log();
    ASSERT_TRUE(model_.wait_for_requests(asked_before + 1, 30s)) << window->log();
    send(*window, "Sent during compaction " + std::to_string(round));
    ASSERT_TRUE(window->wait_for_log(kQueued, 10s, round)) << "the message was not sent during the compaction\n"
                                                           << window->log();
    shoot(*window, tag + "-1-queued");
    compacting->open();
    ASSERT_TRUE(window->wait_for_log("[Compaction] Compact completed", 30s, round)) << window->log();
    ASSERT_TRUE(window->wait_for_log(kRunEnded, 30s, ++ended)) << window->log();
    ASSERT_EQ(model_.requests().size(), asked_before + 2);
    EXPECT_NE(asked().back().find("Sent during compaction " + std::to_string(round)), std::string::npos);
    shoot(*window, tag + "-2-answered");
    ASSERT_TRUE(window->wait_for_still(kConversationBelowNotices, 60s, kNoticesClosed));
    const auto answered = window->pixels(kConversationBelowNotices);
    ASSERT_TRUE(answered) << answered.error();

    // Menu, "Resume last session" (the fourth item): the same session, drawn from its file.
    const std::size_t reads = occurrences(window->log(), kMessagesRead);
    ASSERT_TRUE(choose_from_menu(*window, 3, kSessionSought)) << window->log();
    ASSERT_TRUE(window->wait_for_log(kMessagesRead, 30s, reads + 1)) << window->log();
    // The page draws the rows it was given, then says so in a notice: the
    // screen holding still after that shows the reopened session.
    shoot(*window, tag + "-3-reopened");
    ASSERT_TRUE(window->wait_for_still(kConversationBelowNotices, 60s, kNoticesClosed));
    const auto reopened = window->pixels(kConversationBelowNotices);
    ASSERT_TRUE(reopened) << reopened.error();
    // A few stray pixels at most, either way; a line of text missing or
    // added is hundreds.
    EXPECT_LT(std::max(unlike_pixels(*reopened, *answered), unlike_pixels(*answered, *reopened)), 20U)
        << "the conversation after the run differs from the reopened session";
  }
}

// With two messages queued behind a streaming reply and a draft typed,
// Esc stops the reply; the queued texts come back into the composer after
// the draft, in their order, so Enter sends all three as one message.
TEST_F(ChatWindowTest, StoppingPutsTheQueuedMessagesBackIntoTheComposer) {
  auto window = open_with_a_story_streaming();
  ASSERT_NE(window, nullptr);
  if (HasFailure()) return;
  send(*window, "first queued");
  ASSERT_TRUE(window->wait_for_log(kQueued, 10s, 1)) << window->log();
  send(*window, "second queued");
  ASSERT_TRUE(window->wait_for_log(kQueued, 10s, 2)) << window->log();
  ASSERT_TRUE(window->type("a draft"));
  shoot(*window, "chat-stop-queue-1-queued");
  ASSERT_TRUE(window->keys({"Escape"}));
  ASSERT_TRUE(window->wait_for_log(kStopped, 20s)) << window->log();
  shoot(*window, "chat-stop-queue-2-put-back");

  model_.enqueue(testing::streamed_reply(Protocol::ChatCompletions, {.text = {"All three, at once."}}));
  const std::size_t before = model_.requests().size();
  ASSERT_TRUE(window->keys({"Return"}));
  ASSERT_TRUE(model_.wait_for_requests(before + 1, 30s)) << window->log();
  EXPECT_NE(asked().back().find(R"(a draft\nfirst queued\nsecond queued)"), std::string::npos) << asked().back();
  ASSERT_TRUE(window->wait_for_log(kReplyEnded, 30s)) << window->log();
}

// A first start: a catalogue but no model chosen yet, its key variable set
// (the window sets FAKE_API_KEY). The model is chosen in the status line by
// keys (the selector follows the send button), and the first message gets
// its answer.
TEST_F(ChatWindowTest, AFirstStartChoosesTheModelInTheStatusLineAndGetsAnAnswer) {
  testing::write_fake_models(home_.path(), model_.url("/v1"));
  fs::remove(home_.path() / ".dazeruvuv" / "agent" / "settings.json");
  model_.enqueue(testing::streamed_reply(Protocol::ChatCompletions, {.text = {"Welcome, newcomer."}}));
  auto window = start(home_.path());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->wait_for_log(kInitialized)) << window->log();
  shoot(*window, "first-start-1-choose");
  // The selector takes keys once the page has read the catalogue; until the
  // choice reaches the program the keys go again.
  const bool chosen = window->wait_for(
      [&] {
        if (!window->click(kComposerX, kComposerY) || !window->keys({"Tab", "Tab", "Down"})) return false;
        return window->wait_for_log("Model set to fake-model from provider fake", 2s);
      },
      30s);
  ASSERT_TRUE(chosen) << window->log();
  shoot(*window, "first-start-2-chosen");
  send(*window, "Hello, is anyone there?");
  ASSERT_TRUE(model_.wait_for_requests(1, 30s)) << window->log();
  EXPECT_NE(asked().back().find("Hello, is anyone there?"), std::string::npos);
  EXPECT_EQ(model_.requests().back().header("authorization"), "Bearer test-key");
  ASSERT_TRUE(window->wait_for_log(kReplyEnded, 30s)) << window->log();
  shoot(*window, "first-start-3-answered");
}

// A run that fails keeps its message: the window shows the failure as the
// answer and leaves the composer empty, so sending again as a user would (a
// press of Enter, then a new line) gives the model that message once.
TEST_F(ChatWindowTest, AMessageWhoseRunFailedReachesTheModelOnceAfterwards) {
  const std::string question = "Where did the meeting move to?";
  model_.enqueue(testing::Reply::text(401, R"({"error":{"message":"Invalid API key"}})", "application/json"));
  model_.enqueue(testing::streamed_reply(Protocol::ChatCompletions, {.text = {"It moved to Thursday."}}));
  auto window = open(Protocol::ChatCompletions);
  ASSERT_NE(window, nullptr);
  send(*window, question);
  ASSERT_TRUE(window->wait_for_log("agent_ready event emitted", 30s)) << window->log();
  shoot(*window, "chat-failed-1-answer");

  ASSERT_TRUE(window->keys({"Return"}));
  send(*window, "Please try once more.");
  ASSERT_TRUE(model_.wait_for_requests(2, 30s)) << window->log();
  ASSERT_TRUE(window->wait_for_log(kReplyEnded, 30s)) << window->log();
  const std::string next = asked()[1];
  std::size_t held = 0;
  for (auto at = next.find(question); at != std::string::npos; at = next.find(question, at + 1)) ++held;
  EXPECT_EQ(held, 1U) << next;
  EXPECT_NE(next.find("Please try once more."), std::string::npos) << next;
  shoot(*window, "chat-failed-2-next-answer");
}

}  // namespace
}  // namespace vorl::app
