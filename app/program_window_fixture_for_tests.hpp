// Test support for end-to-end tests of the built program in its own window:
// the program beside the test executable, a skip (a failure where CI is set)
// when it or the window tools are missing, and a start that waits for the
// page. Header only, so nothing of it is linked into the program.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/program_window.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app {

inline constexpr std::string_view kPageLoaded = "Page loaded: vorl://app/index.html";
// The program's log line once `initialize` has finished.
inline constexpr std::string_view kInitialized = "Vorl Agent initialized successfully";
// The program's log lines as a chat reply starts and ends.
inline constexpr std::string_view kRunStarted = "Emitting message_start for assistant";
inline constexpr std::string_view kReplyEnded = "[EventLoop] emitting message_end";

// Where the composer lies in the program's 800 x 600 window: a click there
// gives the page the keyboard.
inline constexpr int kComposerX = 600;
inline constexpr int kComposerY = 520;

// Asks `done` every 100 ms until it holds or `limit` has passed: the program
// is another process, so there is no loop of ours to turn meanwhile.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

inline std::filesystem::path built_program() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "dazeruvuv";
}

class ProgramWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    for (const auto& tool : testing::missing_window_tools()) missing += " " + tool;
    if (!std::filesystem::exists(built_program())) missing += " " + built_program().string();
    if (missing.empty()) return;
    if (std::getenv("CI") != nullptr) FAIL() << "missing:" << missing;
    GTEST_SKIP() << "missing:" << missing;
  }

  // The program in `home`, its page loaded; null (the test failed) otherwise.
  static std::unique_ptr<testing::ProgramWindow> start(
      const std::filesystem::path& home, testing::ProgramWindow::Output output = testing::ProgramWindow::Output::Log,
      const std::vector<std::string>& environment = {}) {
    std::vector<std::string> variables = {"VORL_LOG=info,vorl_agent_lib::platform=debug"};
    variables.insert(variables.end(), environment.begin(), environment.end());
    auto window = testing::ProgramWindow::start(
        {.program = built_program(), .home = home, .output = output, .environment = std::move(variables)});
    if (!window) {
      ADD_FAILURE() << window.error() << "\n" << testing::read_file(home / "program.log");
      return nullptr;
    }
    if (!(*window)->wait_for_log(kPageLoaded)) {
      ADD_FAILURE() << "the page did not load\n" << (*window)->log();
      return nullptr;
    }
    return std::move(*window);
  }
};

}  // namespace vorl::app
