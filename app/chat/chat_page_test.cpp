// A chat turn from the embedded page under Xvfb: the page sends the message
// through window.__vorl.invoke and receives the same events, in the same
// order, as the recording host does. Messages typed into the page's composer
// reach the program's chat and its fake model, and the conversation the page
// draws is read back: an answer of numbered steps keeps its numbers, the
// arrow keys pressed on the display scroll a wide table and a long code line,
// each answer of two messages sent after a Stop stands under its question,
// and a stopped answer still reads as stopped once the session is read back.
#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <gdk/gdkx.h>

#include "app/chat/chat_backend_for_tests.hpp"
#include "app/platform/display_for_tests.hpp"
#include "app/platform/main_window.hpp"
#include "testing/child_process.hpp"

namespace vorl::app::chat {
namespace {

using nlohmann::json;

class ChatPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::ensure_display() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    backend_.emplace();
    auto window = platform::MainWindow::create({
        .dispatcher = &backend_->commands().dispatcher(),
        .web_data_dir = backend_->workdir() / "web",
        .on_created = {},
        .on_exit = {},
        .opener = [](const std::string&, platform::OpenDone done) { done({}); },
    });
    ASSERT_TRUE(window) << window.error();
    window_ = std::move(*window);
    ASSERT_TRUE(testing::wait_until([&] { return page_ready(); })) << "the front-end did not load";
  }

  void TearDown() override {
    if (backend_) backend_->wait_until_idle();
    settle_page_calls();
    testing::wait_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(2));
    window_.reset();
    // Calls the page made as it closed wait for the main loop to hear that
    // the window is gone.
    settle_page_calls();
    backend_.reset();
  }

  // The page's own calls (the browser view's among them) may need the main
  // loop to finish, so it turns while they do.
  void settle_page_calls() {
    if (!backend_) return;
    std::atomic<bool> idle = false;
    std::thread waiter([&] {
      backend_->commands().wait_idle();
      idle = true;
    });
    testing::wait_until([&] { return idle.load(); }, std::chrono::seconds(60));
    waiter.join();
  }

  // Runs `body` in the page, after the helpers `send(text)` (types it into
  // the composer and presses Enter) and `until(test)` (waits for it, 30 s at
  // most).
  std::string in_page(const std::string& body) {
    const std::string helpers =
        "const send = (text) => {"
        "  const input = document.querySelector('#composer-input');"
        "  input.value = text;"
        "  input.dispatchEvent(new Event('input', {bubbles: true}));"
        "  input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true}));"
        "};"
        "const until = async (test) => {"
        "  const end = Date.now() + " + std::to_string(testing::patient(std::chrono::seconds(30)).count()) + ";"
        "  while (!test()) {"
        "    if (Date.now() > end) throw new Error('not in time: ' + test);"
        "    await new Promise((done) => setTimeout(done, 20));"
        "  }"
        "};"
        "const idle = () => document.querySelector('#send-button')?.textContent === 'Send';"
        "const rows = () => [...document.querySelectorAll('#messages > .message')].map((e) => e.textContent.trim());"
        "await until(() => (document.querySelector('#status-state')?.textContent ?? '') !== '');";
    return testing::run_in_page(window_->view(), helpers + body, nullptr, std::chrono::seconds(60));
  }

  // xdotool key names ("Right", "End"), pressed on the display this test's
  // window is on, the window's loop turning meanwhile.
  void press(const std::string& key) {
    GtkWidget* window = GTK_WIDGET(window_->window());
    const std::string xid = std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window)));
    const std::string display = std::string("DISPLAY=") + gdk_display_get_name(gtk_widget_get_display(window));
    std::atomic<bool> done = false;
    std::thread tool([&] {
      (void)testing::run_to_end({"xdotool", "windowfocus", "--sync", xid, "key", key}, {display});
      done = true;
    });
    testing::wait_until([&] { return done.load(); }, std::chrono::seconds(20));
    tool.join();
  }

  bool page_ready() {
    return testing::run_in_page(window_->view(), "return typeof window.__vorl?.invoke === 'function';") == "true";
  }

  std::optional<testing::ChatBackend> backend_;
  std::shared_ptr<platform::MainWindow> window_;
};

TEST_F(ChatPageTest, ATurnWithTwoToolCallsReachesThePageInOrder) {
  const testing::TwoToolTurn turn = testing::queue_two_tool_turn(*backend_);
  const std::string body =
      "const seen = [];"
      "for (const name of " + json(testing::chat_event_names()).dump() + ")"
      "  window.__vorl.listen(name, (e) => seen.push([name, e.payload]));"
      "await window.__vorl.invoke('send_gui_message', {message: " + json(turn.message).dump() + "});"
      "const until = Date.now() + " + std::to_string(testing::patient(std::chrono::seconds(20)).count()) + ";"
      "while (!seen.some(([name]) => name === 'agent_ready') && Date.now() < until)"
      "  await new Promise((done) => setTimeout(done, 20));"
      "return seen;";
  const std::string answer = testing::run_in_page(window_->view(), body);
  ASSERT_TRUE(json::accept(answer)) << answer;

  std::vector<std::string> lines;
  for (const json& event : json::parse(answer)) lines.push_back(testing::event_line(event[0], event[1]));
  EXPECT_EQ(lines, turn.events);
  std::vector<std::string> saved;
  for (const auto& message : testing::ChatBackend::saved_messages()) saved.push_back(testing::text_of(message));
  EXPECT_EQ(saved, turn.saved);
}

// The commonest answer: numbered steps with a code block between them. Each
// list after a fence goes on with its own number, a column keeps its
// alignment, each box that scrolls sideways takes the keyboard's focus (the
// web view makes no scroll box a Tab stop of its own), and an Arabic
// paragraph reads from the right.
TEST_F(ChatPageTest, AnAnswerIsDrawnAsItsMarkdownSays) {
  const std::string answer =
      "1. Install the tool:\n\n```sh\napt install tool\n```\n\n2. Configure it:\n\n```ini\nkey = value\n```\n\n"
      "3. Run it.\n\n| step | time |\n|:--|--:|\n| install | 3 s |\n\n"
      "\u0647\u0630\u0647 \u0641\u0642\u0631\u0629.\n";
  // In pieces of about 7 bytes, as a model streams them, never inside a character.
  std::vector<std::string> pieces;
  for (std::size_t at = 0, end = 0; at < answer.size(); at = end) {
    end = std::min(answer.size(), at + 7);
    while (end < answer.size() && (static_cast<unsigned char>(answer[end]) & 0xC0) == 0x80) ++end;
    pieces.push_back(answer.substr(at, end - at));
  }
  backend_->enqueue({.text = pieces});
  const std::string seen = in_page(
      "send('How do I set it up?');"
      "await until(() => rows().length === 2 && idle() && !document.querySelector('.streaming-text'));"
      "const body = document.querySelector('#messages .message.assistant .markdown');"
      "const focusable = (box) => { box.focus(); return document.activeElement === box && box.getAttribute('role') === 'region'; };"
      "return {starts: [...body.querySelectorAll('ol')].map((list) => list.getAttribute('start')),"
      "        code: [...body.querySelectorAll('pre')].map((code) => code.textContent),"
      "        align: [...body.querySelectorAll('td')].map((cell) => getComputedStyle(cell).textAlign),"
      "        boxes: [...body.querySelectorAll('pre, .table-scroll')].map(focusable),"
      "        direction: getComputedStyle(body.lastElementChild).direction};");
  ASSERT_TRUE(json::accept(seen)) << seen;
  EXPECT_EQ(json::parse(seen), (json{{"starts", {nullptr, "2", "3"}},
                                     {"code", {"apt install tool\n", "key = value\n"}},
                                     {"align", {"left", "right"}},
                                     {"boxes", {true, true, true}},
                                     {"direction", "rtl"}}));
}

// A wide table and a long code line scroll sideways under the arrow keys
// pressed on their box, which the web view does itself once the box has
// the focus: Right moves it further in, Left back.
TEST_F(ChatPageTest, TheKeysScrollAWideTableAndALongCodeLine) {
  std::string header = "|", rule = "|", cells = "|";
  for (int column = 1; column <= 16; ++column) {
    header += " column " + std::to_string(column) + " |";
    rule += "---|";
    cells += " value of column " + std::to_string(column) + " |";
  }
  std::string line = "int main() { return 0; }";
  while (line.size() < 600) line += " // and a long comment after it";
  backend_->enqueue({.text = {"```cpp\n" + line + "\n```\n\n" + header + "\n" + rule + "\n" + cells + "\n"}});
  in_page("send('Show me');"
          "await until(() => rows().length === 2 && idle() && document.querySelector('#messages .table-scroll'));"
          "return 0;");

  // Where the box stands once it has come to rest: the view scrolls it
  // smoothly, for as long as the key is held, so it is at rest when it
  // stood still for ten frames in a row.
  const auto at_rest = [&](const std::string& box) {
    return std::stod(in_page("const box = " + box + "; let last = -1, still = 0;"
                             "while (still < 10) {"
                             "  await new Promise((r) => requestAnimationFrame(r));"
                             "  still = box.scrollLeft === last ? still + 1 : 0;"
                             "  last = box.scrollLeft;"
                             "}"
                             "return last;"));
  };
  struct Step {
    const char* key;
    int way;  // of the box's scrollLeft: +1 further in, -1 back
  };
  const Step steps[] = {{"Right", +1}, {"Left", -1}};
  for (const char* selector : {"pre", ".table-scroll"}) {
    SCOPED_TRACE(selector);
    const std::string box = std::string("document.querySelector('#messages .markdown ") + selector + "')";
    ASSERT_EQ(in_page("const box = " + box + "; box.focus();"
                      "return box.scrollWidth > box.clientWidth + 100 && document.activeElement === box;"),
              "true");
    for (const Step& step : steps) {
      SCOPED_TRACE(step.key);
      const double before = at_rest(box);
      press(step.key);
      in_page("const box = " + box + "; const end = Date.now() + 10000;"
              "while ((box.scrollLeft - " + std::to_string(before) + ") * " + std::to_string(step.way) +
              " <= 0 && Date.now() < end) await new Promise((r) => setTimeout(r, 20));"
              "return 0;");
      EXPECT_GT((at_rest(box) - before) * step.way, 0) << "from " << before;
    }
  }
}

// Two messages sent after a Stop, before the stopped run has ended: the
// first one's answer stands under it, the second's under the second.
TEST_F(ChatPageTest, EachAnswerAfterAStopStandsUnderItsOwnQuestion) {
  backend_->enqueue_stalled({.text = {"Once upon ", "a time"}}, std::chrono::seconds(30));
  backend_->enqueue({.text = {"Answer one."}});
  backend_->enqueue({.text = {"Answer two."}});
  const std::string seen = in_page(
      "send('Tell me a long story');"
      "await until(() => rows().join(' ').includes('Once upon'));"
      "document.querySelector('#send-button').click();"
      "send('first after');"
      "send('second after');"
      "await until(() => rows().length === 6 && idle() && document.querySelectorAll('.queue .chip').length === 0);"
      "return rows();");
  ASSERT_TRUE(json::accept(seen)) << seen;
  EXPECT_EQ(json::parse(seen), (json{"Tell me a long story", "Once upon\nStopped by you", "first after", "Answer one.",
                                     "second after", "Answer two."}));
}

// A stopped answer is drawn as stopped from the session too: once the session
// is resumed from its file and the page loaded again, as it was live.
TEST_F(ChatPageTest, AStoppedAnswerReadsStoppedOnceResumedAndLoadedAgain) {
  backend_->enqueue_stalled({.text = {"Once upon ", "a time"}}, std::chrono::seconds(30));
  backend_->enqueue({.text = {"Answer one."}});
  const std::string live = in_page(
      "send('Tell me a long story');"
      "await until(() => rows().join(' ').includes('Once upon'));"
      "document.querySelector('#send-button').click();"
      "await until(() => idle() && rows().join(' ').includes('Stopped by you'));"
      "send('and then?');"
      "await until(() => rows().length === 4 && idle());"
      "await window.__vorl.invoke('session_resume');"
      "return rows();");
  const json expected = {"Tell me a long story", "Once upon\nStopped by you", "and then?", "Answer one."};
  ASSERT_TRUE(json::accept(live)) << live;
  EXPECT_EQ(json::parse(live), expected);

  testing::run_in_page(window_->view(), "window.beforeReload = true; setTimeout(() => location.reload(), 0); return 0;");
  ASSERT_TRUE(testing::wait_until([&] {
    return testing::run_in_page(window_->view(), "return window.beforeReload !== true && "
                                                 "typeof window.__vorl?.invoke === 'function';") == "true";
  })) << "the page did not load again";
  const std::string drawn = in_page("await until(() => rows().length === 4); return rows();");
  ASSERT_TRUE(json::accept(drawn)) << drawn;
  EXPECT_EQ(json::parse(drawn), expected);
}

}  // namespace
}  // namespace vorl::app::chat
