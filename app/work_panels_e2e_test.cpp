// The work pane's terminal, browser and editor tabs end to end under Xvfb:
// the real page in the real window, on the real commands, the shell and the
// browser view, with a loopback fake as the model and as the web server.
// The page is read through its DOM; the browser view, which lies over the
// page, only through screenshots.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/app_state_for_tests.hpp"
#include "app/browser/browser_host.hpp"
#include "app/commands/command_list.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/platform/display_for_tests.hpp"
#include "app/platform/main_window.hpp"
#include "app/tools/model_script_for_tests.hpp"
#include "base/task_runner.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/program_window.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app {
namespace {

namespace fs = std::filesystem;
using llm::JsonValue;
using namespace std::chrono_literals;
using vorl::testing::run_in_page;
using vorl::testing::wait_until;

constexpr const char* kPanelsKeyVariable = "VORL_PANELS_E2E_KEY";

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << box.width << "x" << box.height << "+" << box.x << "+" << box.y;
}

bool near(const Box& a, const Box& b) {
  return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1 && std::abs(a.width - b.width) <= 1 &&
         std::abs(a.height - b.height) <= 1;
}

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

fs::path screenshot_dir(const fs::path& fallback) {
  const char* dir = std::getenv("VORL_SCREENSHOT_DIR");
  const fs::path out = dir != nullptr ? fs::path(dir) : fallback;
  fs::create_directories(out);
  return out;
}

// The box of the magenta pixels of a screenshot (ImageMagick's trim), or
// none when there are none.
std::optional<Box> magenta_box(const fs::path& png) {
  const std::string mask = "convert '" + png.string() +
                           "' -fuzz 6% -fill black +opaque '#ff00ff' -fill white -opaque '#ff00ff' ";
  const std::string mean = command_output(mask + "-format '%[fx:mean]' info:");
  if (mean.empty() || std::stod(mean) == 0.0) return std::nullopt;
  const std::string geometry = command_output(mask + "-trim -format '%w %h %X %Y' info:");
  Box box;
  if (std::sscanf(geometry.c_str(), "%d %d %d %d", &box.width, &box.height, &box.x, &box.y) != 4) return std::nullopt;
  return box;
}

// Whether the shell's last line is a prompt ("…$" or, for root, "…#").
bool ends_in_prompt(const std::string& text) {
  const auto end = text.find_last_not_of(" \n");
  return end != std::string::npos && (text[end] == '$' || text[end] == '#');
}

class WorkPanelsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorl::testing::ensure_display() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    std::string missing;
    for (const auto& tool : vorl::testing::missing_window_tools()) missing += " " + tool;
    if (command_output("command -v convert").empty()) missing += " convert";
    if (!missing.empty() && std::getenv("CI") != nullptr) FAIL() << "missing:" << missing;
    if (!missing.empty()) GTEST_SKIP() << "missing:" << missing;
    ::setenv(kPanelsKeyVariable, "sk-test", 1);
    ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    vorl::testing::configure_model(model_.url("/v1"), kPanelsKeyVariable);
    dispatcher_.emplace(commands::program_commands(),
                        [this](std::function<void()> task) { runner_.spawn(std::move(task)); });
    auto window = platform::MainWindow::create({.dispatcher = &*dispatcher_,
                                                .web_data_dir = home_.path() / "data" / "web",
                                                .on_created = &store_app_handle,
                                                .on_exit = {},
                                                .opener = [](const std::string&) {}});
    ASSERT_TRUE(window) << window.error();
    window_ = std::move(*window);
    resize(1280, 800);
    // The page starts the agent, the shell and the browser view itself.
    ASSERT_TRUE(wait_until([&] { return run("return document.querySelector('#start-banner')?.hidden === true;") == "true"; },
                           60s))
        << run("return document.querySelector('#start-banner')?.textContent;");
    shots_ = screenshot_dir(home_.path() / "shots");
  }

  void TearDown() override {
    ::unsetenv(kPanelsKeyVariable);
    // The shell's output listener lives as long as its session.
    if (window_) run("await window.__vorl.invoke('shell_terminate'); return 0;");
    // A browser call of the page may still need the main loop to finish.
    std::atomic<bool> idle = false;
    std::thread waiter([&] {
      runner_.wait_idle();
      idle = true;
    });
    wait_until([&] { return idle.load(); }, 60s);
    waiter.join();
    store_app_handle(AppHandle());
    window_.reset();
  }

  std::string run(const std::string& body) { return run_in_page(window_->view(), body); }

  bool page_true(const std::string& expression, std::chrono::milliseconds limit = 20s) {
    return wait_until([&] { return run("return !!(" + expression + ");") == "true"; }, limit);
  }

  void pause(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    wait_until([&] { return std::chrono::steady_clock::now() >= end; }, time + 1s);
  }

  void resize(int width, int height) {
    gtk_window_resize(window_->window(), width, height);
    page_true("window.innerWidth === " + std::to_string(width) + " && window.innerHeight === " + std::to_string(height));
    pause(400ms);
  }

  fs::path screenshot(const std::string& name) {
    const fs::path png = shots_ / (name + ".png");
    // The screen follows the page a few frames late.
    pause(800ms);
    command_output("import -window root '" + png.string() + "'");
    std::cout << "screenshot: " << png << "\n";
    return png;
  }

  // The browser frame's box on the screen.
  Box frame_box() {
    int left = 0, top = 0;
    gtk_window_get_position(window_->window(), &left, &top);
    const JsonValue box = JsonValue::parse(run(
        "const r = document.querySelector('#browser-frame').getBoundingClientRect();"
        "return [Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)];"));
    return {left + box.at(0).get<int>(), top + box.at(1).get<int>(), box.at(2).get<int>(), box.at(3).get<int>()};
  }

  std::string terminal_text() {
    return JsonValue::parse(run("return [...document.querySelectorAll('.xterm-rows > div')]"
                                ".map((row) => row.textContent.trimEnd()).join('\\n');"))
        .get<std::string>();
  }

  void type_in_terminal(const std::string& text) {
    run("const input = document.querySelector('.xterm-helper-textarea'); input.focus();"
        "input.dispatchEvent(new InputEvent('input', { data: " + JsonValue(text).dump() +
        ", inputType: 'insertText', bubbles: true })); return 0;");
  }

  vorl::testing::FakeHome home_;
  vorl::testing::FreshAppState fresh_;
  vorl::testing::FakeHttpServer model_;
  base::TaskRunner runner_;
  std::optional<commands::Dispatcher> dispatcher_;
  std::shared_ptr<platform::MainWindow> window_;
  fs::path shots_;
};

TEST_F(WorkPanelsEndToEnd, TheTerminalRunsWhatIsTypedAndRestartsFresh) {
  run("document.querySelector('#tab-terminal').click(); return 0;");
  ASSERT_TRUE(page_true("document.querySelector('.xterm-rows')?.textContent.includes('DazeRuvuv terminal')"));
  ASSERT_TRUE(wait_until([&] { return ends_in_prompt(terminal_text()); }, 20s)) << terminal_text();
  type_in_terminal("echo $((6*7))\r");
  ASSERT_TRUE(wait_until([&] { return ("\n" + terminal_text() + "\n").find("\n42\n") != std::string::npos; }, 20s))
      << terminal_text();
  screenshot("terminal-42");

  run("document.querySelector('#terminal-restart').click(); return 0;");
  ASSERT_TRUE(wait_until([&] {
    const std::string text = terminal_text();
    return text.find("42") == std::string::npos && ends_in_prompt(text);
  }, 20s)) << terminal_text();
  type_in_terminal("echo fresh-$((2+3))\r");
  EXPECT_TRUE(wait_until([&] { return terminal_text().find("fresh-5") != std::string::npos; }, 20s)) << terminal_text();
  screenshot("terminal-restarted");
}

TEST_F(WorkPanelsEndToEnd, TheBrowserViewFillsItsFrameAndStepsAsideForOthers) {
  vorl::testing::FakeHttpServer site;
  site.route("/magenta", vorl::testing::Reply::text(
                             200, "<!doctype html><html><body style='margin:0;background:#ff00ff'></body></html>",
                             "text/html; charset=utf-8"));
  ASSERT_TRUE(wait_until([&] { return app_state().browser_webview->lock()->get() != nullptr; }, 20s));
  const std::shared_ptr<browser::BrowserView> view = *app_state().browser_webview->lock();
  // Opened as browser_open opens a page: the welcome page is left behind.
  pause(1s);
  *app_state().on_welcome_page->lock() = false;
  ASSERT_TRUE(view->load(site.url("/magenta")));
  ASSERT_TRUE(wait_until([&] { return !view->load_pending(); }, 20s));
  // The page paints a moment after it has loaded.
  for (int i = 0; i < 20 && !magenta_box(screenshot("browser-loading")); ++i) pause(250ms);

  const auto expect_filled = [&](const std::string& name) {
    SCOPED_TRACE(name);
    const fs::path png = screenshot("browser-" + name);
    const std::optional<Box> magenta = magenta_box(png);
    ASSERT_TRUE(magenta.has_value()) << png;
    const Box frame = frame_box();
    EXPECT_TRUE(near(*magenta, frame)) << "magenta " << *magenta << ", frame " << frame << " in " << png;
  };
  expect_filled("1280x800");
  resize(1000, 700);
  expect_filled("1000x700");
  run("const split = document.querySelector('#split'); split.focus();"
      "for (let i = 0; i < 5; i++) split.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));"
      "return 0;");
  pause(300ms);
  expect_filled("split-moved");
  run("document.querySelector('#browser-elements-toggle').click(); return 0;");
  pause(300ms);
  expect_filled("elements-toggled");
  run("document.querySelector('#browser-elements-toggle').click(); return 0;");
  pause(300ms);
  expect_filled("elements-toggled-back");

  run("document.querySelector('#tab-terminal').click(); return 0;");
  EXPECT_EQ(magenta_box(screenshot("browser-behind-terminal")), std::nullopt);
  run("document.querySelector('#tab-browser').click(); return 0;");
  expect_filled("browser-again");

  // A menu over the frame is drawn whole: the view stands aside.
  run("document.querySelector('#menu-button').click(); return 0;");
  ASSERT_TRUE(page_true("document.querySelector('[role=menu]')"));
  EXPECT_EQ(magenta_box(screenshot("browser-menu-open")), std::nullopt);
  run("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return 0;");
  expect_filled("menu-closed");
}

TEST_F(WorkPanelsEndToEnd, TheAgentOpensAFileTheUserSavesItAndTheModelsNewTextShows) {
  const fs::path file = fs::canonical(home_.path()) / "fixture.py";
  vorl::testing::write_config_text(file, "print('hello')\n");
  model_.enqueue(vorl::testing::Reply::stream(
      {vorl::testing::tool_call_reply("editor", "c1", {{"action", "open"}, {"path", file.string()}})}));
  model_.enqueue(vorl::testing::Reply::stream({vorl::testing::text_reply("Opened it.")}));
  run("window.__vorl.invoke('send_gui_message', { message: 'Open the fixture.' }); return 0;");
  ASSERT_TRUE(page_true("document.querySelector('.cm-content')?.innerText.includes(\"print('hello')\")", 60s));
  screenshot("editor-opened");

  run("const content = document.querySelector('.cm-content'); content.focus();"
      "window.getSelection().collapse(content.firstChild, 0);"
      "document.execCommand('insertText', false, '# mine\\n'); return 0;");
  ASSERT_TRUE(page_true("document.querySelector('.editor-modified')"));
  run("document.querySelector('.cm-content').dispatchEvent(new KeyboardEvent('keydown', "
      "{ key: 's', code: 'KeyS', ctrlKey: true, bubbles: true, cancelable: true })); return 0;");
  ASSERT_TRUE(wait_until([&] { return vorl::testing::read_file(file) == "# mine\nprint('hello')\n"; }, 20s))
      << vorl::testing::read_file(file);
  EXPECT_TRUE(page_true("!document.querySelector('.editor-modified')"));
  screenshot("editor-saved");

  // The model rewrites the file and opens it again: the clean tab shows it.
  ASSERT_TRUE(page_true("document.querySelector('#send-button') && !document.querySelector('#send-button').disabled", 30s));
  model_.enqueue(vorl::testing::Reply::stream({vorl::testing::tool_call_reply(
      "write", "c2", {{"path", file.string()}, {"content", "print('rewritten')\n"}})}));
  model_.enqueue(vorl::testing::Reply::stream(
      {vorl::testing::tool_call_reply("editor", "c3", {{"action", "open"}, {"path", file.string()}})}));
  model_.enqueue(vorl::testing::Reply::stream({vorl::testing::text_reply("Rewritten.")}));
  run("window.__vorl.invoke('send_gui_message', { message: 'Rewrite it.' }); return 0;");
  ASSERT_TRUE(page_true("document.querySelector('.cm-content')?.innerText.includes(\"print('rewritten')\")", 60s))
      << run("return document.querySelector('.cm-content')?.innerText;");
  EXPECT_EQ(vorl::testing::read_file(file), "print('rewritten')\n");
  EXPECT_TRUE(page_true("!document.querySelector('.editor-modified')"));
  screenshot("editor-rewritten");
}

}  // namespace
}  // namespace vorl::app
