// The work pane's terminal, browser and editor tabs end to end under Xvfb:
// the real page in the real window, on the real commands, the shell and the
// browser view, with a loopback fake as the model and as the web server.
// The page is read through its DOM; the browser view, which lies over the
// page, only through the screen's pixels. Each wait is for what it checks.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/app_state_for_tests.hpp"
#include "app/browser/browser_host.hpp"
#include "app/commands/command_list.hpp"
#include "app/platform/display_for_tests.hpp"
#include "app/page_window_for_tests.hpp"
#include "app/terminal/shell_session_slot.hpp"
#include "app/tools/model_script_for_tests.hpp"
#include "testing/child_process.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/model_replies.hpp"
#include "testing/processes.hpp"
#include "testing/program_window.hpp"
#include "testing/screen_pixels.hpp"
#include "testing/temp_dir.hpp"

// Last, and this file outside the build's batches: Xlib's macros (Bool, None,
// Status) would rename what the headers after it declare.
#include <gdk/gdkx.h>

namespace vorl::app {
namespace {

namespace fs = std::filesystem;
using llm::JsonValue;
using namespace std::chrono_literals;
using vorl::testing::running_child;
using vorl::testing::wait_until;

constexpr const char* kPanelsKeyVariable = "VORL_PANELS_E2E_KEY";
constexpr std::uint32_t kMagenta = 0xff00ff;
constexpr std::uint32_t kGreen = 0x00ff00;

using vorl::testing::ScreenRegion;

fs::path screenshot_dir(const fs::path& fallback) {
  const char* dir = std::getenv("VORL_SCREENSHOT_DIR");
  const fs::path out = dir != nullptr ? fs::path(dir) : fallback;
  fs::create_directories(out);
  return out;
}

std::string box_text(const std::optional<ScreenRegion>& box) {
  if (!box) return "none";
  std::ostringstream out;
  out << *box;
  return out.str();
}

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

  void resize(int width, int height) {
    gtk_window_resize(page_.window().window(), width, height);
    page_true("window.innerWidth === " + std::to_string(width) + " && window.innerHeight === " + std::to_string(height));
  }

  // Once the page has drawn two frames since what the test checked, the
  // screen as a PNG.
  fs::path screenshot(const std::string& name) {
    const fs::path png = shots_ / (name + ".png");
    run("await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))); return 0;");
    const auto taken = vorl::testing::run_to_end({"import", "-window", "root", png.string()});
    EXPECT_TRUE(taken) << taken.error();
    std::cout << "screenshot: " << png << "\n";
    return png;
  }

  // A picture for a person to look at, once the window has had its loop
  // turn for a while to put the page's last frames on the screen (nothing is
  // checked against it).
  fs::path shown_screenshot(const std::string& name) {
    const auto until = std::chrono::steady_clock::now() + 500ms;
    wait_until([&] { return std::chrono::steady_clock::now() >= until; });
    return screenshot(name);
  }

  // Asks `done` of the screen until it holds or `limit` has passed; the main
  // loop turns between captures, so the views go on drawing.
  bool wait_for_screen(const std::function<bool(const vorl::testing::Pixels&)>& done,
                       std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto screen = vorl::testing::capture_screen(std::getenv("DISPLAY"));
      EXPECT_TRUE(screen) << screen.error();
      if (screen && done(*screen)) return true;
      const auto next = std::chrono::steady_clock::now() + 100ms;
      if (next > deadline) return false;
      wait_until([&] { return std::chrono::steady_clock::now() >= next; });
    }
  }

  // Waits until the browser view, painted in `colour`, fills its frame; a
  // screenshot `name` either way.
  void expect_frame_filled(std::uint32_t colour, const std::string& name) {
    SCOPED_TRACE(name);
    std::optional<ScreenRegion> shown;
    const bool filled = wait_for_screen([&](const vorl::testing::Pixels& screen) {
      shown = vorl::testing::colour_box(screen, colour);
      return shown && vorl::testing::near(*shown, frame_box());
    });
    const fs::path png = screenshot(name);
    EXPECT_TRUE(filled) << "colour " << box_text(shown) << ", frame " << frame_box() << " in " << png;
  }

  // Opens `html`, served by `site` as /field, in the browser view, once the
  // welcome page has loaded, and waits until the page (magenta) fills the
  // frame.
  void open_field_page(vorl::testing::FakeHttpServer& site, const char* html, const std::string& shot) {
    site.route("/field", vorl::testing::Reply::text(200, html, "text/html; charset=utf-8"));
    ASSERT_TRUE(wait_until([&] { return app_state().browser_webview->lock()->get() != nullptr; }, 20s));
    const std::shared_ptr<browser::BrowserView> view = *app_state().browser_webview->lock();
    ASSERT_TRUE(wait_until([&] { return !view->load_pending(); }, 20s));
    *app_state().on_welcome_page->lock() = false;
    ASSERT_TRUE(view->load(site.url("/field")));
    ASSERT_TRUE(wait_until([&] { return !view->load_pending(); }, 20s));
    expect_frame_filled(kMagenta, shot);
  }

  // Waits until the screen shows no `colour`: the view stood aside.
  void expect_colour_gone(std::uint32_t colour, const std::string& name) {
    SCOPED_TRACE(name);
    std::optional<ScreenRegion> shown;
    const bool gone = wait_for_screen([&](const vorl::testing::Pixels& screen) {
      shown = vorl::testing::colour_box(screen, colour);
      return !shown;
    });
    const fs::path png = screenshot(name);
    EXPECT_TRUE(gone) << "still shown at " << box_text(shown) << " in " << png;
  }

  // The browser frame's box on the screen.
  ScreenRegion frame_box() {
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
  // The keys go to this test's window on the display it was opened on,
  // whatever DISPLAY the test was started with.
  void focus_terminal() {
    run("document.querySelector('.xterm-helper-textarea').focus(); return 0;");
    GtkWidget* window = GTK_WIDGET(page_.window().window());
    const auto xid = GDK_WINDOW_XID(gtk_widget_get_window(window));
    xdotool("windowfocus --sync " + std::to_string(xid));
  }
  void press(const std::string& keys) { xdotool("key " + keys); }
  void xdotool(const std::string& arguments) {
    std::atomic<bool> done = false;
    std::vector<std::string> argv{"xdotool"};
    std::istringstream words(arguments);
    for (std::string word; words >> word;) argv.push_back(word);
    const std::string display =
        std::string("DISPLAY=") + gdk_display_get_name(gtk_widget_get_display(GTK_WIDGET(page_.window().window())));
    std::thread tool([&] {
      (void)vorl::testing::run_to_end(argv, {display});
      done = true;
    });
    wait_until([&] { return done.load(); }, 20s);
    tool.join();
  }

  // Once the last turn has ended, the model calls `tool` once with
  // `arguments` and then answers; the turn is sent as a message.
  void agent_calls(const std::string& tool, const char* id, const JsonValue& arguments) {
    ASSERT_TRUE(page_true("document.querySelector('#send-button') && !document.querySelector('#send-button').disabled", 60s));
    model_.enqueue(vorl::testing::Reply::stream({vorl::testing::tool_call_reply(tool, id, arguments)}));
    model_.enqueue(vorl::testing::Reply::stream({vorl::testing::text_reply("Done.")}));
    run("window.__vorl.invoke('send_gui_message', { message: " + JsonValue(std::string("Use ") + tool).dump() +
        " }); return 0;");
  }

  std::string editor_text() {
    return JsonValue::parse(run("return document.querySelector('.cm-content')?.innerText ?? '';")).get<std::string>();
  }

  // What the bar over the editor says of the disk: "offered", "reloaded",
  // "deleted", or "" when it is hidden.
  std::string editor_bar() {
    return JsonValue::parse(run("const bar = document.querySelector('.editor-bar:not(.error)');"
                                "return bar.hidden ? '' : bar.dataset.state;"))
        .get<std::string>();
  }

  // Waits until the editor shows `text` (the whole of it, the line feeds at
  // its end aside) with the bar in `bar`.
  bool editor_shows(const std::string& text, const std::string& bar, std::chrono::milliseconds limit = 30s) {
    const auto trimmed = [](std::string value) {
      while (!value.empty() && value.back() == '\n') value.pop_back();
      return value;
    };
    return wait_until([&] { return trimmed(editor_text()) == trimmed(text) && editor_bar() == bar; }, limit);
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

// Each program queries the terminal as it starts and leaves its alternate
// screen as it ends: the shell's screen, and what is typed next, must come
// back, in a fresh terminal and in a restarted one.
TEST_F(WorkPanelsEndToEnd, FullScreenProgramsGiveTheShellBackWhenTheyEnd) {
  const fs::path file = home_.path() / "notes.txt";
  std::string lines;
  for (int n = 1; lines.size() < 20000; ++n) lines += fmt::format("note line {:05}\n", n);
  vorl::testing::write_file(file, lines);
  struct Program {
    std::string name, start, shows, quit;
  };
  const std::vector<Program> programs = {
      {"vim", "vim " + file.string(), "note line 00001", ":q\r"},
      {"less", "less " + file.string(), "note line 00001", "q"},
      // The shell keeps pagers off for the agent; a user names one.
      {"man", "MANPAGER=less man bash", "BASH(1)", "q"},
  };
  run("document.querySelector('#tab-terminal').click(); return 0;");
  int round = 0;
  for (const char* start : {"in a fresh terminal", "after Restart"}) {
    SCOPED_TRACE(start);
    if (round > 0) {
      // The restarted tab starts blank: until then the old prompt is still there.
      const std::string before = fmt::format("alive-{}", round * 1000);
      run("document.querySelector('#terminal-restart').click(); return 0;");
      ASSERT_TRUE(wait_until([&] { return terminal_text().find(before) == std::string::npos; }, 20s))
          << terminal_text();
    }
    ASSERT_TRUE(wait_until([&] { return ends_in_prompt(terminal_text()); }, 20s)) << terminal_text();
    // A program started before the shell has the tab's size draws for another.
    const std::string rows = JsonValue::parse(run("return document.querySelector('.terminal-host').dataset.rows;"))
                                 .get<std::string>();
    ASSERT_TRUE(wait_until([&] {
      type_in_terminal(fmt::format("echo rows-$(tput lines)-{}-\r", round));
      const std::string answer = fmt::format("rows-{}-{}-", rows, round);
      return wait_until([&] { return terminal_text().find(answer) != std::string::npos; }, 1s);
    }, 20s)) << terminal_text();
    for (const Program& program : programs) {
      SCOPED_TRACE(program.name);
      ++round;
      type_in_terminal(program.start + "\r");
      ASSERT_TRUE(wait_until([&] { return terminal_text().find(program.shows) != std::string::npos; }, 20s))
          << terminal_text();
      if (round <= static_cast<int>(programs.size())) screenshot("terminal-" + program.name);
      type_in_terminal(program.quit);
      // The program's screen gone, the shell's back; keys typed earlier
      // could have gone to the program.
      ASSERT_TRUE(wait_until([&] {
        const std::string text = terminal_text();
        return text.find(program.shows) == std::string::npos && ends_in_prompt(text);
      }, 20s)) << terminal_text();
      // The typed line reads $((N*1000)), only the output its value.
      type_in_terminal(fmt::format("echo alive-$(({}*1000))\r", round));
      const std::string alive = fmt::format("alive-{}", round * 1000);
      ASSERT_TRUE(wait_until([&] { return terminal_text().find(alive) != std::string::npos; }, 20s))
          << terminal_text();
    }
  }
  screenshot("terminal-after-full-screen-programs");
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
    // How soon is the benchmark's to say (bench_frontend_terminal); here,
    // that it comes, within what a loaded machine manages.
    ASSERT_TRUE(wait_until([&] { return running_child(shell, "seq") != seq; }, 10s)) << "seq runs on";
    const auto ended = since();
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
  // Opened as browser_open opens a page once the welcome page has loaded:
  // the welcome page is left behind.
  ASSERT_TRUE(wait_until([&] { return !view->load_pending(); }, 20s));
  *app_state().on_welcome_page->lock() = false;
  ASSERT_TRUE(view->load(site.url("/magenta")));
  ASSERT_TRUE(wait_until([&] { return !view->load_pending(); }, 20s));

  expect_frame_filled(kMagenta, "browser-1280x800");
  resize(1000, 700);
  expect_frame_filled(kMagenta, "browser-1000x700");
  run("const split = document.querySelector('#split'); split.focus();"
      "for (let i = 0; i < 5; i++) split.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));"
      "return 0;");
  expect_frame_filled(kMagenta, "browser-split-moved");
  run("document.querySelector('#browser-elements-toggle').click(); return 0;");
  expect_frame_filled(kMagenta, "browser-elements-toggled");
  run("document.querySelector('#browser-elements-toggle').click(); return 0;");
  expect_frame_filled(kMagenta, "browser-elements-toggled-back");

  run("document.querySelector('#tab-terminal').click(); return 0;");
  expect_colour_gone(kMagenta, "browser-behind-terminal");
  run("document.querySelector('#tab-browser').click(); return 0;");
  expect_frame_filled(kMagenta, "browser-browser-again");

  // A menu over the frame is drawn whole: the view stands aside.
  run("document.querySelector('#menu-button').click(); return 0;");
  ASSERT_TRUE(page_true("document.querySelector('[role=menu]')"));
  expect_colour_gone(kMagenta, "browser-menu-open");
  run("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return 0;");
  expect_frame_filled(kMagenta, "browser-menu-closed");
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
  const std::shared_ptr<browser::BrowserView> view = *app_state().browser_webview->lock();
  // The address is typed once the welcome page has loaded.
  ASSERT_TRUE(wait_until([&] { return !view->load_pending(); }, 20s));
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
  screenshot("browser-snapshot");
  const auto screen = vorl::testing::capture_screen(std::getenv("DISPLAY"));
  ASSERT_TRUE(screen) << screen.error();
  EXPECT_EQ(vorl::testing::colour_box(*screen, kGreen), std::nullopt);

  // Enter on the selected row presses the button in the page.
  run("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return 0;");
  expect_frame_filled(kGreen, "browser-clicked-green");

  // A click on the row presses it again: white once more.
  run("document.querySelector('#browser-elements-list .element-row').click(); return 0;");
  expect_colour_gone(kGreen, "browser-clicked-white");
  EXPECT_EQ(title(), "\"white\"");
}

// A page whose one field covers it, on magenta; its title tells what the
// page has: the focused element, the Esc presses it saw, the field's text.
constexpr const char* kFieldPage =
    "<!doctype html><html><head><title>-</title></head><body style='margin:0;background:#ff00ff'>"
    "<input id=field style='position:fixed;inset:0;border:0;background:transparent'>"
    "<script>let escapes = 0;"
    "const show = () => { document.title = [document.activeElement?.id || 'none', escapes, field.value].join('|'); };"
    "document.addEventListener('keydown', (e) => { if (e.key === 'Escape') ++escapes; setTimeout(show); });"
    "field.addEventListener('input', show); field.addEventListener('focus', show);</script></body></html>";

TEST_F(WorkPanelsEndToEnd, TheWindowsKeysWorkWhileTheBrowserPageHasTheKeyboard) {
  vorl::testing::FakeHttpServer site;
  ASSERT_NO_FATAL_FAILURE(open_field_page(site, kFieldPage, "keys-1-page"));
  const auto title = [&] { return run("return await window.__vorl.invoke('browser_get_title');"); };
  const auto answer_running = [] { return chat::status_of(*app_state().run->lock()).is_streaming; };

  model_.enqueue(vorl::testing::stalled_reply(vorl::testing::Protocol::ChatCompletions,
                                              {.text = {"This answer begins ", "and never finishes."}}, 60s));
  run("window.stops = 0; window.__vorl.listen('streaming_stopped', () => { window.stops++; });"
      "window.__vorl.invoke('send_gui_message', { message: 'Tell me a long story' }); return 0;");
  ASSERT_TRUE(page_true("document.querySelector('#messages')?.textContent.includes('This answer begins')", 60s));
  ASSERT_TRUE(answer_running());

  const ScreenRegion frame = frame_box();
  xdotool("search --onlyvisible --pid " + std::to_string(::getpid()) + " --name DazeRuvuv windowfocus --sync");
  xdotool("mousemove --sync " + std::to_string(frame.x + frame.width / 2) + " " +
          std::to_string(frame.y + frame.height / 2) + " click 1");
  ASSERT_TRUE(wait_until([&] { return title() == "\"field|0|\""; }, 20s)) << title();
  ASSERT_EQ(gtk_window_get_focus(page_.window().window()), GTK_WIDGET(page_.window().browser_pane()->view_widget()));

  // Esc stops the answer, and the page does not see it.
  press("Escape");
  EXPECT_TRUE(page_true("window.stops === 1", 10s)) << "no streaming_stopped";
  EXPECT_TRUE(wait_until([&] { return !answer_running(); }, 10s));
  screenshot("keys-2-stopped");
  // The page's own keys still reach it; with no answer running, so does Esc.
  press("h i");
  EXPECT_TRUE(wait_until([&] { return title() == "\"field|0|hi\""; }, 10s)) << title();
  press("Escape");
  EXPECT_TRUE(wait_until([&] { return title() == "\"field|1|hi\""; }, 10s)) << title();
  EXPECT_EQ(run("return window.stops;"), "1");

  // Ctrl+4 shows the fourth tab, and the window's page takes the keys after it.
  press("ctrl+4");
  EXPECT_TRUE(page_true("document.querySelector('#work-tabs [aria-selected=true]')?.id === 'tab-wiki'", 10s))
      << run("return document.querySelector('#work-tabs [aria-selected=true]')?.id;");
  EXPECT_EQ(gtk_window_get_focus(page_.window().window()), GTK_WIDGET(page_.window().view()));
  expect_colour_gone(kMagenta, "keys-3-wiki");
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

// Whoever changes the file of a clean tab, and however, the tab shows the
// new text at once and says so: the agent's edit, write and sed -i through
// bash, another program writing in place, and a rename over the file.
TEST_F(WorkPanelsEndToEnd, AnEditorTabFollowsItsFileWhoeverChangesIt) {
  const fs::path file = fs::canonical(home_.path()) / "greet.py";
  vorl::testing::write_config_text(file, "greet(\"world\")\n");
  agent_calls("editor", "c1", {{"action", "open"}, {"path", file.string()}});
  ASSERT_TRUE(editor_shows("greet(\"world\")\n", "")) << JsonValue(editor_text()).dump() << " / " << editor_bar();
  struct Change {
    const char* name;
    std::function<void()> make;
    std::string text;
  };
  const Change changes[] = {
      {"agent-edit", [&] {
         agent_calls("edit", "c2", {{"path", file.string()},
                                    {"edits", JsonValue::array({{{"old", "world"}, {"new", "there"}}})}});
       }, "greet(\"there\")\n"},
      {"agent-write", [&] {
         agent_calls("write", "c3", {{"path", file.string()}, {"content", "greet(\"written\")\n"}});
       }, "greet(\"written\")\n"},
      {"agent-sed", [&] {
         agent_calls("bash", "c4", {{"command", "sed -i 's/written/sed/' " + file.string()}});
       }, "greet(\"sed\")\n"},
      {"outside-write", [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << "greet(\"outside\")\n"; },
       "greet(\"outside\")\n"},
      {"rename-over", [&] {
         const fs::path temporary = file.string() + ".tmp";
         vorl::testing::write_config_text(temporary, "greet(\"renamed\")\n");
         fs::rename(temporary, file);
       }, "greet(\"renamed\")\n"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.make();
    EXPECT_TRUE(editor_shows(change.text, "reloaded")) << editor_text() << " / " << editor_bar();
    if (std::string(change.name) == "agent-edit" || std::string(change.name) == "outside-write") {
      shown_screenshot(std::string("editor-clean-after-") + change.name);
    }
    // The note is put away; the next change says so again.
    run("document.querySelector('#editor-note-dismiss')?.click(); return 0;");
  }
  EXPECT_TRUE(page_true("!document.querySelector('.editor-modified')"));
}

// A modified tab offers the change on disk; a Save over it asks first and
// writes nothing until the user says so; a deleted file is said so and is
// not made again unasked.
TEST_F(WorkPanelsEndToEnd, AModifiedTabOffersTheChangeOnDiskAndItsSaveAsksFirst) {
  const fs::path file = fs::canonical(home_.path()) / "greet.py";
  vorl::testing::write_config_text(file, "greet(\"world\")\n");
  agent_calls("editor", "c1", {{"action", "open"}, {"path", file.string()}});
  ASSERT_TRUE(editor_shows("greet(\"world\")\n", "")) << JsonValue(editor_text()).dump() << " / " << editor_bar();
  const auto type_line = [&] {
    run("const content = document.querySelector('.cm-content'); content.focus();"
        "window.getSelection().collapse(content.firstChild, 0);"
        "document.execCommand('insertText', false, '# mine\\n'); return 0;");
  };
  const auto save = [&] {
    run("document.querySelector('.cm-content').dispatchEvent(new KeyboardEvent('keydown', "
        "{ key: 's', code: 'KeyS', ctrlKey: true, bubbles: true, cancelable: true })); return 0;");
  };
  const auto answer = [&](const std::string& choice) {
    EXPECT_TRUE(page_true("document.querySelector('[role=dialog]')")) << "no question";
    run("[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === " + JsonValue(choice).dump() +
        ").click(); return 0;");
    EXPECT_TRUE(page_true("!document.querySelector('[role=dialog]')"));
  };
  type_line();
  ASSERT_TRUE(page_true("document.querySelector('.editor-modified')"));

  // The agent changes the file under the modified tab.
  agent_calls("bash", "c2", {{"command", "sed -i 's/world/there/' " + file.string()}});
  ASSERT_TRUE(editor_shows("# mine\ngreet(\"world\")\n", "offered")) << editor_text() << " / " << editor_bar();
  shown_screenshot("editor-modified-offered");
  save();
  EXPECT_TRUE(page_true("document.querySelector('[role=dialog]')?.textContent.includes('changed on disk')"));
  shown_screenshot("editor-save-asks");
  answer("Cancel");
  EXPECT_EQ(vorl::testing::read_file(file), "greet(\"there\")\n") << "nothing written before the answer";

  // Asked again, the user saves over it.
  save();
  answer("Save over it");
  EXPECT_TRUE(wait_until([&] { return vorl::testing::read_file(file) == "# mine\ngreet(\"world\")\n"; }, 20s))
      << vorl::testing::read_file(file);
  EXPECT_TRUE(editor_shows("# mine\ngreet(\"world\")\n", ""));

  // Changed again, then loaded into the tab.
  type_line();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "greet(\"outside\")\n";
  ASSERT_TRUE(editor_shows("# mine\n# mine\ngreet(\"world\")\n", "offered")) << editor_text() << " / " << editor_bar();
  run("document.querySelector('#editor-reload').click(); return 0;");
  EXPECT_TRUE(editor_shows("greet(\"outside\")\n", ""));
  EXPECT_TRUE(page_true("!document.querySelector('.editor-modified')"));

  // Deleted: said so; a save asks before it makes the file again.
  fs::remove(file);
  EXPECT_TRUE(editor_shows("greet(\"outside\")\n", "deleted")) << editor_bar();
  shown_screenshot("editor-deleted");
  save();
  answer("Cancel");
  EXPECT_FALSE(fs::exists(file));
  save();
  answer("Save");
  EXPECT_TRUE(wait_until([&] { return fs::exists(file) && vorl::testing::read_file(file) == "greet(\"outside\")\n"; }, 20s));
  EXPECT_TRUE(editor_shows("greet(\"outside\")\n", ""));
}

// The address field follows the view: a link clicked in the page, a
// redirect, a step back, and a page the agent opens.
TEST_F(WorkPanelsEndToEnd, TheAddressFieldFollowsTheViewsOwnAddress) {
  vorl::testing::FakeHttpServer site;
  const auto page = [](const std::string& body) {
    return vorl::testing::Reply::text(200, "<!doctype html><html><body>" + body + "</body></html>", "text/html; charset=utf-8");
  };
  site.route("/start", page("<a id=next href='/next'>next</a> <a id=moved href='/moved'>moved</a>"));
  site.route("/next", page("next page"));
  vorl::testing::Reply moved = vorl::testing::Reply::text(302, "");
  moved.headers = {{"Location", site.url("/landed")}};
  site.route("/moved", moved);
  site.route("/landed", page("landed"));
  site.route("/agent", page("the agent's page"));
  ASSERT_TRUE(wait_until([&] { return app_state().browser_webview->lock()->get() != nullptr; }, 20s));
  const std::shared_ptr<browser::BrowserView> view = *app_state().browser_webview->lock();
  ASSERT_TRUE(wait_until([&] { return !view->load_pending(); }, 20s));
  const auto field = [&] { return JsonValue::parse(run("return document.querySelector('#browser-address').value;")).get<std::string>(); };
  const auto field_shows = [&](const std::string& url) { return wait_until([&] { return field() == url; }, 20s); };
  run("const bar = document.querySelector('#browser-address'); bar.focus(); bar.value = " + JsonValue(site.url("/start")).dump() +
      "; bar.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return 0;");
  ASSERT_TRUE(field_shows(site.url("/start"))) << field();
  run("document.querySelector('#browser-back').focus(); return 0;");
  ASSERT_TRUE(wait_until([&] { return !view->load_pending(); }, 20s));

  ASSERT_TRUE(view->evaluate("document.querySelector('#next').click()", browser::ScriptWorld::Page));
  EXPECT_TRUE(field_shows(site.url("/next"))) << field();
  shown_screenshot("address-after-link");
  ASSERT_TRUE(view->evaluate("history.back()", browser::ScriptWorld::Page));
  EXPECT_TRUE(field_shows(site.url("/start"))) << field();
  ASSERT_TRUE(wait_until([&] { return !view->load_pending(); }, 20s));
  ASSERT_TRUE(view->evaluate("document.querySelector('#moved').click()", browser::ScriptWorld::Page));
  EXPECT_TRUE(field_shows(site.url("/landed"))) << field();

  agent_calls("browser", "c1", {{"action", "open"}, {"url", site.url("/agent")}});
  EXPECT_TRUE(field_shows(site.url("/agent"))) << field();
  shown_screenshot("address-after-agent-open");
}

// The keyboard reaches the browser panel's page by Tab from the toolbar and
// by F6, and the window starts with the composer taking the keys.
TEST_F(WorkPanelsEndToEnd, TheKeyboardStartsInTheComposerAndReachesTheBrowsersPage) {
  GtkWidget* window = GTK_WIDGET(page_.window().window());
  xdotool("windowfocus --sync " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window))));
  EXPECT_TRUE(page_true("document.activeElement?.id === 'composer-input'")) << run("return document.activeElement?.id;");
  press("h i");
  EXPECT_TRUE(page_true("document.querySelector('#composer-input').value === 'hi'"))
      << run("return document.querySelector('#composer-input').value;");
  shown_screenshot("focus-at-start");

  vorl::testing::FakeHttpServer site;
  ASSERT_NO_FATAL_FAILURE(open_field_page(site, kFieldPage, "keys-tab-page"));
  const auto title = [&] { return run("return await window.__vorl.invoke('browser_get_title');"); };
  GtkWidget* panel = GTK_WIDGET(page_.window().browser_pane()->view_widget());
  const auto panel_has_keys = [&] { return wait_until([&] { return gtk_window_get_focus(page_.window().window()) == panel; }, 10s); };

  run("document.querySelector('#browser-elements-toggle').focus(); return 0;");
  press("Tab");
  EXPECT_TRUE(panel_has_keys()) << "Tab from the toolbar";
  press("a");
  EXPECT_TRUE(wait_until([&] { return title() == "\"field|0|a\""; }, 10s)) << title();

  // F6 out to the next region, Shift+F6 back in.
  press("F6");
  EXPECT_TRUE(wait_until([&] { return gtk_window_get_focus(page_.window().window()) == GTK_WIDGET(page_.window().view()); }, 10s));
  EXPECT_TRUE(page_true("document.querySelector('#chat-pane').contains(document.activeElement)"))
      << run("return document.activeElement?.id;");
  press("shift+F6");
  EXPECT_TRUE(panel_has_keys()) << "Shift+F6 from the chat";
  press("b");
  EXPECT_TRUE(wait_until([&] { return title() == "\"field|0|ab\""; }, 10s)) << title();
  shown_screenshot("keys-in-browser-page");
}

}  // namespace
}  // namespace vorl::app
