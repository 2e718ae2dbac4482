// The window under Xvfb: the embedded front-end loads, page calls reach the
// commands and settle with their answers, events arrive in order (a sender
// that waits is told once the listeners have finished), and no other origin
// or subframe reaches the handler. Without a display the test
// binary runs itself again under xvfb-run.
#include "app/platform/main_window.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app_state_for_tests.hpp"
#include "app/commands/args.hpp"
#include "app/commands/command_list.hpp"
#include "app/browser/page_browser_calls_for_tests.hpp"
#include "app/commands/chat/status.hpp"
#include "app/platform/display_for_tests.hpp"
#include "app/platform/page_scripts.hpp"
#include "base/task_runner.hpp"
#include "core/config/paths.hpp"
#include "core/session/manager.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::platform {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using vorl::testing::ensure_display;
using vorl::testing::wait_until;

// A record writer's form: declared key order, a 32-bit float at its shortest.
constexpr const char* kRecordText = R"({"provider":null,"tool_mode":"build","percentage":0.8})";
constexpr const char* kNoHandler = "Operation not supported";

json long_answer(std::uint32_t count) {
  json texts = json::array();
  for (std::uint32_t i = 0; i < count; ++i) {
    texts.push_back(std::to_string(i) + " \"quoted\" back\\slash\nline\u2028sep</script>${x} 中文 \xF0\x9F\x98\x80");
  }
  return texts;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ensure_display() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);

    auto commands = commands::program_commands();
    commands::leave_the_browser_view_to_the_test(commands);
    commands.push_back({"test_emit", [](const commands::CommandInput& in) -> commands::CommandResult {
                          auto count = commands::read_count(in, "count");
                          if (!count) return std::unexpected(count.error());
                          for (std::uint32_t i = 0; i < *count; ++i) in.app.emit("test_event", json{{"i", i}});
                          return json("emitted");
                        }});
    commands.push_back({"test_count", [this](const commands::CommandInput&) -> commands::CommandResult {
                          return json(++calls_);
                        }});
    commands.push_back({"test_text", [](const commands::CommandInput&) -> commands::CommandReply {
                          return commands::JsonText{kRecordText};
                        }});
    // An array of `count` texts that a script literal or a decoder could
    // get wrong, written out as the session's rows are; it emits `count`
    // events before it answers.
    commands.push_back({"test_long", [](const commands::CommandInput& in) -> commands::CommandReply {
                          auto count = commands::read_count(in, "count");
                          if (!count) return std::unexpected(count.error());
                          for (std::uint32_t i = 0; i < *count; ++i) in.app.emit("test_event", json{{"i", i}});
                          return commands::JsonText{long_answer(*count).dump()};
                        }});
    dispatcher_.emplace(std::move(commands), [this](std::function<void()> task) { runner_.spawn(std::move(task)); });
    auto window = MainWindow::create({
        .dispatcher = &*dispatcher_,
        .web_data_dir = home_.path() / "data" / "web",
        .on_created = {},
        .on_exit = [this](int code) { exit_code_ = code; },
        // A launch that fails as the system's does where no handler is registered.
        .opener =
            [this](const std::string& url, OpenDone done) {
              opened_.push_back(url);
              done(url.starts_with("mailto:") ? OpenOutcome(std::unexpected(kNoHandler)) : OpenOutcome());
            },
    });
    ASSERT_TRUE(window) << window.error();
    window_ = std::move(*window);
    g_signal_connect(window_->view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer loads) {
                       if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(loads);
                     }),
                     &loads_);
    ASSERT_TRUE(wait_until([&] { return loads_ > 0; })) << "the front-end did not load";
    // Joins the page's own call, so the settings are loaded before a test changes them.
    ASSERT_EQ(invoke("initialize"), ok(nullptr));
  }

  void TearDown() override {
    if (!window_) return;
    runner_.wait_idle();
    wait_until([] { return !g_main_context_pending(nullptr); }, 2s);
    window_.reset();
  }

  // Runs an async function body in `world` (the page's own when null) and
  // answers its JSON result, or "error: <text>".
  std::string run(const std::string& body, const char* world = nullptr) {
    std::string answer = vorl::testing::run_in_page(window_->view(), body, world);
    EXPECT_NE(answer, "timeout") << body;
    return answer;
  }

  // invoke() from the page: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
  json invoke(const std::string& cmd, const json& args = json::object()) {
    std::string body = "try { return {ok: true, value: await window.__vorl.invoke(" + json(cmd).dump() + ", " +
                       args.dump() + ")}; } catch (e) { return {ok: false, error: String(e)}; }";
    return json::parse(run(body));
  }

  static json ok(const json& value) { return {{"ok", true}, {"value", value}}; }
  static json failed(const std::string& error) { return {{"ok", false}, {"error", error}}; }

  void load_other_page(const char* html, const char* base_uri) {
    // Lift the view's own navigation rule so a foreign page can be shown at all.
    g_signal_handlers_block_matched(window_->view(), GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                    g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, nullptr, nullptr,
                                    window_.get());
    int before = loads_;
    webkit_web_view_load_html(window_->view(), html, base_uri);
    ASSERT_TRUE(wait_until([&] { return loads_ > before; }));
  }

  vorl::testing::FakeHome home_;
  // The page calls initialize as soon as it has loaded.
  vorl::testing::FreshAppState fresh_;
  base::TaskRunner runner_;
  std::optional<commands::Dispatcher> dispatcher_;
  std::shared_ptr<MainWindow> window_;
  std::atomic<int> calls_ = 0;
  int loads_ = 0;
  std::optional<int> exit_code_;
  std::vector<std::string> opened_;
};

TEST_F(MainWindowTest, PageCallsReachTheCommandsAndSettleWithTheirAnswers) {
  EXPECT_EQ(run("return document.title;"), "\"DazeRuvuv\"");
  // The page's stylesheet applies: the title bar has its height.
  EXPECT_EQ(run("return getComputedStyle(document.getElementById('titlebar')).height;"), "\"36px\"");
  EXPECT_EQ(invoke("get_ui_language"), ok("en"));
  EXPECT_EQ(invoke("set_ui_language", {{"language", "zh"}}), ok(nullptr));
  EXPECT_EQ(invoke("get_ui_language"), ok("zh"));
  json saved = json::parse(vorl::testing::read_file(core::config::settings_path()));
  EXPECT_EQ(saved["language"], "zh");
  EXPECT_EQ(saved["theme"], "light");

  EXPECT_EQ(json::parse(run("return JSON.stringify(await window.__vorl.invoke('test_text'));")), kRecordText);
  EXPECT_EQ(invoke("set_ui_language", {{"language", "EN"}}), failed("Invalid language. Use 'en' or 'zh'"));
  EXPECT_EQ(invoke("set_ui_theme"),
            failed("invalid args `theme` for command `set_ui_theme`: command set_ui_theme missing required key theme"));
  for (const char* name : {"Initialize", "initialize ", "get_ui_theme", "plugin:nothing|here"}) {
    EXPECT_EQ(invoke(name), failed(std::string("Command ") + name + " not found"));
  }
  EXPECT_EQ(invoke("plugin:opener|open_url", {{"url", "https://example.com/a"}}), ok(nullptr));
  EXPECT_EQ(invoke("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}),
            failed("Not allowed to open file:///etc/passwd"));
  // The answer waits for the launch, so a link nothing can open fails.
  EXPECT_EQ(invoke("plugin:opener|open_url", {{"url", "mailto:a@example.com"}}), failed(kNoHandler));
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://example.com/a", "mailto:a@example.com"}));
}

TEST_F(MainWindowTest, EventsArriveInOrderAndBeforeTheAnswerOfTheCallThatEmittedThem) {
  run("window.seen = []; window.__vorl.listen('test_event', (e) => window.seen.push(e.payload.i)); return 0;");
  json answer = json::parse(run(
      "const answer = await window.__vorl.invoke('test_emit', {count: 300});"
      "return {answer, seen: window.seen.length};"));
  EXPECT_EQ(answer["answer"], "emitted");
  EXPECT_EQ(answer["seen"], 300);
  json seen = json::parse(run("return window.seen;"));
  for (int i = 0; i < 300; ++i) ASSERT_EQ(seen[i], i);
  // Events from a worker outside any call arrive too.
  runner_.spawn([handle = window_->handle()] { handle.emit("test_event", json{{"i", 300}}); });
  EXPECT_TRUE(wait_until([&] { return run("return window.seen.length;") == "301"; }, 10s));
  // A record writer's text arrives as written, its key order and float kept.
  run("window.records = []; window.__vorl.listen('test_record', (e) => window.records.push(JSON.stringify(e.payload)));"
      "return 0;");
  runner_.spawn([handle = window_->handle()] { handle.emit_text("test_record", kRecordText); });
  EXPECT_TRUE(
      wait_until([&] { return json::parse(run("return window.records;")) == json::array({kRecordText}); }, 10s));
}

TEST_F(MainWindowTest, AWaitingSenderIsToldOnceTheListenersHaveFinishedWithItsEvent) {
  // One listener finishes when the test lets it, one at once; events in
  // between and after travel as ever.
  run("window.seen = []; window.finish = null;"
      "window.__vorl.listen('test_event', (e) => { window.seen.push(e.payload.i);"
      "  return e.payload.i === 1 ? new Promise((done) => { window.finish = done; }) : undefined; });"
      "window.__vorl.listen('test_event', () => 'not a promise'); return 0;");
  std::atomic<int> handled = 0;
  runner_.spawn([&, handle = window_->handle()] {
    handle.emit("test_event", json{{"i", 0}});
    handle.emit_handled("test_event", json{{"i", 1}}, [&] { ++handled; });
    handle.emit("test_event", json{{"i", 2}});
  });
  ASSERT_TRUE(wait_until([&] { return run("return window.seen;") == "[0,1,2]"; }, 10s)) << run("return window.seen;");
  run("return 0;");  // a word that the batch was handled would have come back before this answer
  EXPECT_EQ(handled, 0) << "told before the listener finished";
  run("window.finish(); return 0;");
  EXPECT_TRUE(wait_until([&] { return handled == 1; }, 10s));
  runner_.spawn([&, handle = window_->handle()] { handle.emit_handled("other_event", json(nullptr), [&] { ++handled; }); });
  EXPECT_TRUE(wait_until([&] { return handled == 2; }, 10s)) << "an event nobody listens to is handled at once";
}

TEST_F(MainWindowTest, AnswersOfAnySizeArriveWholeAndAfterTheEventsBeforeThem) {
  run("window.seen = []; window.__vorl.listen('test_event', (e) => window.seen.push(e.payload.i)); return 0;");
  // About 70 bytes a text: short answers, and long ones that take the other way into the page.
  for (std::uint32_t count : {1u, 900u, 5000u, 20000u}) {
    run("window.seen.length = 0; return 0;");
    json got = json::parse(run("const value = await window.__vorl.invoke('test_long', {count: " +
                               std::to_string(count) + "}); return {value, seen: window.seen.length};"));
    EXPECT_EQ(got["seen"], count) << count;
    EXPECT_EQ(got["value"], long_answer(count)) << count;
  }
  // Two long answers at once each settle their own call.
  json both = json::parse(run(
      "const [a, b] = await Promise.all([window.__vorl.invoke('test_long', {count: 3000}),"
      " window.__vorl.invoke('test_long', {count: 4000})]); return [a.length, b.length];"));
  EXPECT_EQ(both, json({3000, 4000}));
}

TEST_F(MainWindowTest, AWorkerDroppingTheLastHandleLeavesTheTeardownToTheMainThread) {
  gpointer view = window_->view();
  g_object_add_weak_pointer(G_OBJECT(view), &view);
  AppHandle last = window_->handle();
  window_.reset();
  std::thread([held = std::move(last)]() mutable { held = AppHandle(); }).join();
  EXPECT_NE(view, nullptr) << "the window was torn down on the worker";
  EXPECT_TRUE(wait_until([&] { return view == nullptr; }, 10s)) << "the window was never torn down";
}

TEST_F(MainWindowTest, SubframesAndOtherOriginsCannotReachTheHandler) {
  const std::string post_call =
      "document.dispatchEvent(new CustomEvent('vorl:call', {detail: JSON.stringify({id: 99, cmd: 'test_count', "
      "args: {}})}));";
  // The app's own page in a subframe gets neither the page script nor the handler.
  EXPECT_EQ(run("const f = document.createElement('iframe'); f.src = 'vorl://app/index.html';"
                "await new Promise((done) => { f.onload = done; document.body.appendChild(f); });"
                "const w = f.contentWindow;"
                "return [typeof w.__vorl, typeof w.webkit?.messageHandlers?.vorl, "
                "typeof window.webkit?.messageHandlers?.vorl];"),
            R"(["undefined","undefined","undefined"])");
  run("const w = document.querySelector('iframe').contentWindow; w.document.dispatchEvent(new w.CustomEvent("
      "'vorl:call', {detail: JSON.stringify({id: 98, cmd: 'test_count', args: {}})})); return 0;");
  std::this_thread::sleep_for(300ms);
  wait_until([] { return false; }, 1s);
  EXPECT_EQ(calls_, 0) << "a subframe's call reached the handler";
  run(post_call + "return 0;");  // the same call from the top document does
  EXPECT_TRUE(wait_until([&] { return calls_ == 1; }, 10s));

  load_other_page("<html><body>elsewhere</body></html>", "http://127.0.0.1:9/");
  EXPECT_EQ(run("return [typeof window.__vorl, typeof window.webkit?.messageHandlers?.vorl];"),
            R"(["undefined","undefined"])");
  // Even a script in the bridge's own world of a foreign page is refused.
  json refused = json::parse(json::parse(run(
      "return await window.webkit.messageHandlers.vorl.postMessage(JSON.stringify({cmd: 'test_count', args: {}}));",
      kBridgeWorld)).get<std::string>());
  EXPECT_EQ(refused, failed(kForeignCaller));
  EXPECT_EQ(calls_, 1);
}

TEST_F(MainWindowTest, ThePageInitializesTheBackendAndReadsTheStatusRecordAsWritten) {
  auto manager = *app_state().session_manager->lock();
  ASSERT_NE(manager, nullptr);
  llm::Message question;
  question.role = llm::Role::User;
  question.content.emplace_back(llm::ContentBlock::Text{std::string(40, 'q'), std::nullopt});
  // 50 for the session start, 10 for the question: a percentage that is not a whole number.
  ASSERT_TRUE(manager->append_entry(question));
  commands::LastContextStats last;
  const std::string written = commands::value_text(*commands::get_status(app_state(), last));
  ASSERT_NE(written.find(R"("current_tokens":60,"max_tokens":128000,"percentage":0.046875})"), std::string::npos)
      << written;
  EXPECT_EQ(json::parse(run("return JSON.stringify(await window.__vorl.invoke('get_status'));")), written);
}

TEST_F(MainWindowTest, AFailedInitializationAnswersItsTextToThePage) {
  runner_.wait_idle();
  vorl::testing::reset_app_state();
  std::filesystem::remove_all(core::config::sessions_dir());
  std::ofstream(core::config::sessions_dir()) << "not a folder";
  json answer = invoke("initialize");
  EXPECT_EQ(answer["ok"], false);
  EXPECT_TRUE(answer["error"].get<std::string>().starts_with("IO error: ")) << answer.dump();
}

TEST_F(MainWindowTest, TheCatalogueReachesThePageInRecordKeyOrderWithItsFloats) {
  {
    std::ofstream(core::config::models_config_path(), std::ios::binary)
        << R"({"providers": {"p": {"models": [{"max_tokens": 7, "id": "m", "name": "M", "baseUrl": "u",)"
           R"( "api_key_env": "K", "api_type": "t", "reasoning": false, "vision": false, "input": [],)"
           R"( "cost": {"input": 0, "output": 2.5}, "context_window": 9}]}}})";
  }
  const std::string expected =
      R"({"providers":{"p":{"user_agent":null,"models":[{"id":"m","name":"M","base_url":"u","api_key_env":"K",)"
      R"("api_type":"t","reasoning":false,"vision":false,"input":[],)"
      R"("cost":{"input":0.0,"output":2.5,"cache_read":0.0,"cache_write":0.0},"context_window":9,"max_tokens":7}]}}})";
  // The reply's text as it crosses into the page, before the page parses it.
  json seen = json::parse(run(
      // The page's own start-up calls answer meanwhile: keep every reply.
      "const replies = [];"
      "const keep = (event) => { replies.push(event.detail); };"
      "document.addEventListener('vorl:reply', keep);"
      "const value = await window.__vorl.invoke('get_models_config');"
      "document.removeEventListener('vorl:reply', keep);"
      "return {raw: replies.join('\\n'), keys: Object.keys(value.providers.p.models[0]), text: JSON.stringify(value)};"));
  EXPECT_NE(seen["raw"].get<std::string>().find(expected), std::string::npos) << seen["raw"];
  EXPECT_EQ(seen["keys"], json({"id", "name", "base_url", "api_key_env", "api_type", "reasoning", "vision", "input",
                                "cost", "context_window", "max_tokens"}));
  EXPECT_EQ(json::parse(seen["text"].get<std::string>()), json::parse(expected));
}

}  // namespace
}  // namespace vorl::app::platform
