// The work pane's terminal, browser and editor tabs end to end under Xvfb:
// the real page in the real window, on the real commands, the shell and the
// browser view, with a loopback fake as the model and as the web server.
// The page is read through its DOM; the browser view, which lies over the
// page, only through screenshots.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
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
#include "app/platform/display_for_tests.hpp"
#include "app/page_window_for_tests.hpp"
#include "app/terminal/shell_session_slot.hpp"
#include "app/tools/model_script_for_tests.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/processes.hpp"
#include "testing/program_window.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app {
namespace {

namespace fs = std::filesystem;
using llm::JsonValue;
using namespace std::chrono_literals;
using vorl::testing::running_child;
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

// The box of the pixels of `colour` in a screenshot (ImageMagick's trim),
// or none when there are none.
std::optional<Box> colour_box(const fs::path& png, const std::string& colour) {
  const std::string mask = "convert '" + png.string() + "' -fuzz 6% -fill black +opaque '" + colour +
                           "' -fill white -opaque '" + colour + "' ";
  const std::string mean = command_output(mask + "-format '%[fx:mean]' info:");
  if (mean.empty() || std::stod(mean) == 0.0) return std::nullopt;
  const std::string geometry = command_output(mask + "-trim -format '%w %h %X %Y' info:");
  Box box;
  if (std::sscanf(geometry.c_str(), "%d %d %d %d", &box.width, &box.height, &box.x, &box.y) != 4) return std::nullopt;
  return box;
}

std::optional<Box> magenta_box(const fs::path& png) { return colour_box(png, "#ff00ff"); }
std::optional<Box> green_box(const fs::path& png) { return colour_box(png, "#00ff00"); }

// Whether the shell's last line is a prompt ("…$" or, for root, "…#").
bool ends_in_prompt(const std::string& text) {
  const auto end = text.find_last_not_of(" \n");
  return end != std::string::npos && (text[end] == '$' || text[end] == '#');
}

// Whether the terminal's last row is a number above `floor`: seq, typed
// last, has come far.
bool ends_in_number_above(const std::string& text, long floor) {
  const auto end = text.find_last_not_of(" \n");
  if (end == std::string::npos) return false;
  const auto start = text.find_last_of('\n', end) + 1;  // npos + 1 is 0
  const std::string row = text.substr(start, end + 1 - start);
  return row.size() < 12 && row.find_first_not_of("0123456789") == std::string::npos && std::stol(row) > floor;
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
    vorl::testing::configure_model(model_.url("/v1"), kPanelsKeyVariable);
    const auto opened = page_.open(commands::program_commands(), home_.path());
    ASSERT_TRUE(opened) << opened.error();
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
    if (page_.is_open()) run("await window.__vorl.invoke('shell_terminate'); return 0;");
    page_.close();
  }

  std::string run(const std::string& body) { return page_.run(body); }

  bool page_true(const std::string& expression, std::chrono::milliseconds limit = 20s) {
    return wait_until([&] { return run("return !!(" + expression + ");") == "true"; }, limit);
  }

  void pause(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    wait_until([&] { return std::chrono::steady_clock::now() >= end; }, time + 1s);
  }

  void resize(int width, int height) {
    gtk_window_resize(page_.window().window(), width, height);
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
    gtk_window_get_position(page_.window().window(), &left, &top);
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

  // Keys through the display to the terminal's input, the window's loop
  // turning meanwhile: focus_terminal() once, then press().
  void focus_terminal() {
    run("document.querySelector('.xterm-helper-textarea').focus(); return 0;");
    xdotool("search --onlyvisible --pid " + std::to_string(::getpid()) + " --name DazeRuvuv windowfocus --sync");
  }
  void press(const std::string& keys) { xdotool("key " + keys); }
  void xdotool(const std::string& arguments) {
    std::atomic<bool> done = false;
    std::thread tool([&] {
      command_output("xdotool " + arguments);
      done = true;
    });
    wait_until([&] { return done.load(); }, 20s);
    tool.join();
  }

  vorl::testing::FakeHome home_;
  vorl::testing::FreshAppState fresh_;
  vorl::testing::FakeHttpServer model_;
  PageWindow page_;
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

TEST_F(WorkPanelsEndToEnd, CtrlCEndsAFloodAtOnceAndThePromptReturns) {
  run("document.querySelector('#tab-terminal').click(); return 0;");
  ASSERT_TRUE(wait_until([&] { return ends_in_prompt(terminal_text()); }, 20s)) << terminal_text();
  const pid_t shell = (*shell_session_slot().lock())->pid();
  focus_terminal();
  for (const char* round : {"in a fresh terminal", "after a flood"}) {
    SCOPED_TRACE(round);
    type_in_terminal("seq 1 100000000\r");
    pid_t seq = -1;
    ASSERT_TRUE(wait_until([&] { return (seq = running_child(shell, "seq")) > 0; }, 20s)) << terminal_text();
    ASSERT_TRUE(wait_until([&] { return ends_in_number_above(terminal_text(), 1000000); }, 60s)) << terminal_text();
    const auto pressed = std::chrono::steady_clock::now();
    const auto since = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
    };
    press("ctrl+c");
    ASSERT_TRUE(wait_until([&] { return running_child(shell, "seq") != seq; }, 10s)) << "seq runs on";
    const auto ended = since();
    EXPECT_LT(ended, 500ms);
    EXPECT_TRUE(wait_until([&] { return ends_in_prompt(terminal_text()); }, 10s)) << terminal_text();
    std::cout << round << ": seq ended " << ended.count() << " ms after Ctrl+C, the prompt showed after "
              << since().count() << " ms\n";
  }
  screenshot("terminal-ctrl-c");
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

TEST_F(WorkPanelsEndToEnd, TheSnapshotListsThePagesButtonAndActivatingItPressesItInThePage) {
  vorl::testing::FakeHttpServer site;
  site.route("/button", vorl::testing::Reply::text(
                            200,
                            "<!doctype html><html><head><title>white</title></head>"
                            "<body style='margin:0;background:#ffffff'>"
                            "<button onclick=\"const on = document.body.dataset.on !== 'yes';"
                            " document.body.dataset.on = on ? 'yes' : 'no'; document.title = on ? 'green' : 'white';"
                            " document.body.style.background = on ? '#00ff00' : '#ffffff'\">"
                            "Make it green</button></body></html>",
                            "text/html; charset=utf-8"));
  ASSERT_TRUE(wait_until([&] { return app_state().browser_webview->lock()->get() != nullptr; }, 20s));
  pause(1s);
  run("const bar = document.querySelector('#browser-address'); bar.focus(); bar.value = " +
      JsonValue(site.url("/button")).dump() +
      "; bar.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return 0;");
  const auto title = [&] { return run("return await window.__vorl.invoke('browser_get_title');"); };
  ASSERT_TRUE(wait_until([&] { return title() == "\"white\""; }, 30s)) << title();
  run("document.querySelector('#browser-snapshot').click(); return 0;");
  ASSERT_TRUE(page_true("[...document.querySelectorAll('#browser-elements-list .element-row')].some((row) =>"
                        " row.querySelector('.element-tag')?.textContent === 'button' &&"
                        " row.querySelector('.element-text')?.textContent === 'Make it green')"))
      << run("return document.querySelector('#browser-elements')?.textContent;");
  EXPECT_EQ(run("return document.querySelectorAll('#browser-elements-list .element-row').length;"), "1");
  EXPECT_EQ(run("return document.activeElement?.id;"), "\"browser-elements-list\"");
  EXPECT_EQ(green_box(screenshot("browser-snapshot")), std::nullopt);

  // Enter on the selected row presses the button in the page.
  run("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return 0;");
  std::optional<Box> green;
  fs::path png;
  for (int i = 0; i < 20 && !green; ++i) {
    png = screenshot("browser-clicked-green");
    green = green_box(png);
  }
  ASSERT_TRUE(green.has_value()) << png << ", page title " << title();
  const Box frame = frame_box();
  EXPECT_TRUE(near(*green, frame)) << "green " << *green << ", frame " << frame << " in " << png;

  // A click on the row presses it again: white once more.
  run("document.querySelector('#browser-elements-list .element-row').click(); return 0;");
  std::optional<Box> still_green = green;
  for (int i = 0; i < 20 && still_green; ++i) still_green = green_box(screenshot("browser-clicked-white"));
  EXPECT_EQ(still_green, std::nullopt) << "page title " << title();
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
