// Test support: the real page in the real main window under Xvfb, on the
// program's commands and shell, the model a loopback fake; the page read
// and driven through its DOM, screenshots of the screen once it holds still.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "app/app_state_for_tests.hpp"
#include "app/commands/command_list.hpp"
#include "app/browser/page_browser_calls_for_tests.hpp"
#include "app/page_window_for_tests.hpp"
#include "app/platform/display_for_tests.hpp"
#include "app/platform/web_processes_for_tests.hpp"
#include "app/tools/model_script_for_tests.hpp"
#include "testing/child_process.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/screen_pixels.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::platform {

namespace page_test {
namespace fs = std::filesystem;
using llm::JsonValue;
using namespace std::chrono_literals;
using vorl::testing::wait_until;
}  // namespace page_test
using namespace page_test;

inline constexpr const char* kKeyVariable = "VORL_WEB_PROCESS_E2E_KEY";
// The composer's button while a run goes: Stop, marked as a danger.
inline constexpr const char* kStopShown = "document.querySelector('#send-button')?.classList.contains('danger')";

class MainWindowPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorl::testing::ensure_display() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    ::setenv(kKeyVariable, "sk-test", 1);
    vorl::testing::configure_model(model_.url("/v1"), kKeyVariable);
    // No browser view: the only web process the window starts is its page's.
    auto commands = commands::program_commands();
    commands::leave_the_browser_view_to_the_test(commands);
    for (commands::CommandEntry& entry : commands) {
      if (entry.name == "send_gui_message") send_command_ = entry.run;
      if (entry.name != "get_current_identity") continue;
      // A page's start asks it before it looks for a run: a test may begin one there.
      entry.run = [this, original = entry.run](const commands::CommandInput& in) {
        if (auto hook = std::exchange(on_identity_, nullptr)) hook(in);
        return original(in);
      };
    }
    const std::set<pid_t> before = vorl::testing::web_processes();
    const auto opened = page_.open(std::move(commands), home_.path());
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(page_true("document.querySelector('#start-banner')?.hidden === true", 60s)) << "the page did not start";
    pages_process_ = vorl::testing::started_since(before, vorl::testing::web_processes());
  }

  void TearDown() override {
    ::unsetenv(kKeyVariable);
    if (turn_.joinable()) turn_.join();
    // The shell's output listener lives as long as its session.
    if (page_.is_open()) page_.run("await window.__vorl.invoke('shell_terminate'); return 0;");
    page_.close();
  }

  bool page_true(const std::string& expression, std::chrono::milliseconds limit = 30s) {
    return wait_until([&] { return page_.run("return !!(" + expression + ");", 10s) == "true"; }, limit);
  }

  // Types `text` into the composer and sends it as a click on Send does.
  void send(const std::string& text) {
    page_.run("document.querySelector('#composer-input').value = " + JsonValue(text).dump() +
              "; document.querySelector('#send-button').click(); return 0;");
  }

  // Runs `work` on a worker while this thread turns the window's loop, so
  // the window goes on drawing what its page painted.
  template <typename F>
  void beside_the_loop(F work) {
    std::atomic<bool> done = false;
    std::thread worker([&] {
      work();
      done = true;
    });
    wait_until([&] { return done.load(); }, 30s);
    worker.join();
  }

  // Once the screen holds still, the screen as a PNG in
  // $VORL_SCREENSHOT_DIR (else the fake home).
  void screenshot(const std::string& name) {
    const char* dir = std::getenv("VORL_SCREENSHOT_DIR");
    const fs::path folder = dir != nullptr ? fs::path(dir) : home_.path() / "shots";
    fs::create_directories(folder);
    const fs::path png = folder / (name + ".png");
    const std::string display = std::getenv("DISPLAY");
    beside_the_loop([&] {
      // Still: every capture alike for 300 ms.
      std::optional<vorl::testing::Pixels> last;
      auto since = std::chrono::steady_clock::now();
      vorl::testing::wait_off_the_loop(
          [&] {
            auto now = vorl::testing::capture_screen(display);
            if (!now) return true;
            const auto at = std::chrono::steady_clock::now();
            if (!last || vorl::testing::differing_pixels(*last, *now) > 0) {
              last = std::move(*now);
              since = at;
              return false;
            }
            return at - since >= 300ms;
          },
          10s);
      const auto taken = vorl::testing::run_to_end({"import", "-window", "root", png.string()});
      EXPECT_TRUE(taken) << taken.error();
    });
    std::cout << "screenshot: " << png << "\n";
  }

  // Starts a turn as a message from the window would, the page not told:
  // the command answers once the turn has ended.
  void begin_turn(const commands::CommandInput& in, const std::string& text) {
    turn_ = std::thread([this, app = in.app, text] {
      const nlohmann::json args = {{"message", text}};
      (void)send_command_({"send_gui_message", args, app});
    });
  }

  vorl::testing::FakeHome home_;
  vorl::testing::FreshAppState fresh_;
  vorl::testing::FakeHttpServer model_;
  PageWindow page_;
  std::set<pid_t> pages_process_;
  commands::CommandFn send_command_;
  // Run once, on the worker of the next get_current_identity.
  std::function<void(const commands::CommandInput&)> on_identity_;
  std::thread turn_;
};

}  // namespace vorl::app::platform
