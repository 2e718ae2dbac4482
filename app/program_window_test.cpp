// The built program end to end: started in its own display with a fake home
// whose model is a loopback fake server, it shows its page, takes keys and
// can be photographed. The chat scenarios join once the commands they need
// exist.
#include "testing/program_window.hpp"

#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "testing/fake_http_server.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app {
namespace {

using namespace std::chrono_literals;

std::filesystem::path built_program() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "dazeruvuv";
}

std::filesystem::path screenshot_dir(const std::filesystem::path& fallback) {
  const char* dir = std::getenv("VORL_SCREENSHOT_DIR");
  if (dir == nullptr) return fallback;
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(ProgramWindowTest, StartsTheProgramAndPhotographsItsPage) {
  std::string missing;
  for (const auto& tool : testing::missing_window_tools()) missing += " " + tool;
  if (!std::filesystem::exists(built_program())) missing += " " + built_program().string();
  if (!missing.empty()) {
    if (std::getenv("CI") != nullptr) FAIL() << "missing:" << missing;
    GTEST_SKIP() << "missing:" << missing;
  }
  testing::FakeHttpServer model;
  testing::TempDir home;
  testing::write_fake_models(home.path(), "http://127.0.0.1:" + std::to_string(model.port()) + "/v1");
  auto window = testing::ProgramWindow::start({.program = built_program(), .home = home.path()});
  ASSERT_TRUE(window) << window.error();
  const auto shot = screenshot_dir(home.path()) / "program-window-start.png";
  // The page draws a moment after the window appears.
  int colours = 0;
  for (int i = 0; i < 100 && colours < 16; ++i) {
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE((*window)->screenshot(shot)) << "import failed";
    colours = (*window)->colours(shot).value_or(0);
  }
  EXPECT_GE(colours, 16) << "the page did not draw: " << shot;
  // Keys reach the page once it was clicked (no window manager gives focus).
  EXPECT_TRUE((*window)->click(580, 510)) << "xdotool failed";
  EXPECT_TRUE((*window)->type("hello")) << "xdotool failed";
  std::cout << "screenshot: " << shot << "\n";
}

}  // namespace
}  // namespace vorl::app
