// Test support for end-to-end tests of the built program in its own window:
// the program beside the test executable, a skip (a failure where CI is set)
// when it or the window tools are missing, a start that waits for the page,
// how many dialogs the page shows, and screenshots of a screen that holds
// still. Header only, so nothing of it is linked into the program.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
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

// The top edge of the title bar, which no dialog or menu covers; each open
// dialog's backdrop keeps kBackdropKeeps of its brightness.
inline constexpr testing::ScreenRegion kTitleEdge{200, 1, 400, 1};
inline constexpr double kBackdropKeeps = 0.65;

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

  // Once the screen holds still, a screenshot `name`.png in the screenshot
  // folder (else `home`); its path is printed for whoever looks at them.
  static std::filesystem::path shoot(testing::ProgramWindow& window, const std::filesystem::path& home,
                                     const std::string& name) {
    EXPECT_TRUE(window.wait_for_still()) << "the screen kept changing before " << name;
    const std::filesystem::path png = testing::screenshot_dir(home) / (name + ".png");
    EXPECT_TRUE(window.screenshot(png)) << "import failed";
    std::cout << "screenshot: " << png.string() << "\n";
    return png;
  }

  // A click whose effect keys then act on: the page may take keys sent at
  // once before the click (mouse and keys reach it by separate queues), so
  // what the click draws is waited for.
  static bool click_and_wait(testing::ProgramWindow& window, int x, int y) {
    return window.redraw_after([&] { return window.click(x, y).has_value(); });
  }

  // How many dialogs are open: how many backdrops darken the title bar.
  int dialogs_open(testing::ProgramWindow& window) const {
    const auto edge = window.pixels(kTitleEdge);
    if (!edge || undimmed_ <= 0) return -1;
    return static_cast<int>(std::lround(std::log(testing::brightness(*edge) / undimmed_) / std::log(kBackdropKeeps)));
  }

  // Until `count` dialogs are open and the screen holds still.
  bool wait_for_dialogs(testing::ProgramWindow& window, int count,
                        std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    return window.wait_for([&] { return dialogs_open(window) == count; }, limit) && window.wait_for_still();
  }

  // The program in `home`, its page loaded and drawn; null (the test failed) otherwise.
  std::unique_ptr<testing::ProgramWindow> start(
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
    // No dialog is open yet: the title bar as drawn is the measure of one.
    const auto painted = [](const testing::Pixels& edge) { return testing::brightness(edge) > 0; };
    const bool drawn = (*window)->wait_for_pixels(painted, kTitleEdge) && (*window)->wait_for_still();
    const auto edge = (*window)->pixels(kTitleEdge);
    if (!drawn || !edge) {
      ADD_FAILURE() << "the page did not draw";
      return nullptr;
    }
    undimmed_ = testing::brightness(*edge);
    return std::move(*window);
  }

 private:
  double undimmed_ = 0;  // the title bar's brightness with no dialog open
};

}  // namespace vorl::app
