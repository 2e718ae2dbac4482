// The window's web process killed during a run, end to end under Xvfb: the
// real page in the real window, on the real commands and shell, the model a
// loopback fake. The run is held in a tool until the test lets it go; the
// page must come back by itself, show the run as going, and once the run
// ends show its answer and Send in place of Stop. The page is read through
// its DOM.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "app/app_state_for_tests.hpp"
#include "app/commands/command_list.hpp"
#include "app/commands/page_browser_calls_for_tests.hpp"
#include "app/page_window_for_tests.hpp"
#include "app/platform/display_for_tests.hpp"
#include "app/platform/web_processes_for_tests.hpp"
#include "app/tools/model_script_for_tests.hpp"
#include "testing/child_process.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/screen_pixels.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::platform {
namespace {

namespace fs = std::filesystem;
using llm::JsonValue;
using namespace std::chrono_literals;
using vorl::testing::wait_until;

constexpr const char* kKeyVariable = "VORL_WEB_PROCESS_E2E_KEY";
// The composer's button while a run goes: Stop, marked as a danger.
constexpr const char* kStopShown = "document.querySelector('#send-button')?.classList.contains('danger')";

class MainWindowWebProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorl::testing::ensure_display() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    ::setenv(kKeyVariable, "sk-test", 1);
    vorl::testing::configure_model(model_.url("/v1"), kKeyVariable);
    // No browser view: the only web process the window starts is its page's.
    auto commands = commands::program_commands();
    commands::leave_the_browser_view_to_the_test(commands);
    const std::set<pid_t> before = vorl::testing::web_processes();
    const auto opened = page_.open(std::move(commands), home_.path());
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(page_true("document.querySelector('#start-banner')?.hidden === true", 60s)) << "the page did not start";
    pages_process_ = vorl::testing::started_since(before, vorl::testing::web_processes());
  }

  void TearDown() override {
    ::unsetenv(kKeyVariable);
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
      wait_until(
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

  vorl::testing::FakeHome home_;
  vorl::testing::FreshAppState fresh_;
  vorl::testing::FakeHttpServer model_;
  PageWindow page_;
  std::set<pid_t> pages_process_;
};

TEST_F(MainWindowWebProcessTest, AKilledPageComesBackShowingTheRunGoingAndThenItsAnswer) {
  ASSERT_EQ(pages_process_.size(), 1U) << "the page's web process is not told apart";
  vorl::testing::LogCapture log({"vorl_agent_lib::platform"});
  const fs::path release = home_.path() / "release";
  const std::string wait = "while [ ! -e '" + release.string() + "' ]; do sleep 0.1; done; echo released";
  model_.enqueue(vorl::testing::Reply::stream(
      {vorl::testing::tool_call_reply("bash", "call_wait", {{"command", wait}, {"timeout", 120}})}));
  model_.enqueue(vorl::testing::Reply::stream({vorl::testing::text_reply("The wait is over.")}));

  send("Wait for the file");
  ASSERT_TRUE(page_true("document.querySelector('[data-tool-call-id=\"call_wait\"]')?.dataset.state === 'running'"))
      << "the tool did not start";
  ASSERT_TRUE(page_true(kStopShown));
  ASSERT_EQ(::kill(*pages_process_.begin(), SIGKILL), 0);

  // Back by itself, the session drawn and the run shown as going.
  const bool back = page_true("[...document.querySelectorAll('#messages .message.user')]"
                              ".some((m) => m.textContent.includes('Wait for the file'))",
                              60s);
  if (!back) std::ofstream(release).put('\n');  // the run ends, the test with it
  ASSERT_TRUE(back) << "the page did not come back with its session";
  EXPECT_TRUE(page_true(kStopShown)) << "the run still going is not shown";
  EXPECT_TRUE(log.contains("warning The window's web process crashed; loading the page again"));
  screenshot("web-process-1-back-during-the-run");

  std::ofstream(release).put('\n');
  EXPECT_TRUE(page_true("document.querySelector('#messages')?.textContent.includes('The wait is over.')"))
      << "the answer did not show";
  EXPECT_TRUE(page_true("!" + std::string(kStopShown))) << "Stop stayed after the run ended";
  EXPECT_TRUE(page_true("document.querySelector('[data-tool-call-id=\"call_wait\"]')?.dataset.state === 'done'"));
  screenshot("web-process-2-answered");
}

}  // namespace
}  // namespace vorl::app::platform
