// The built program end to end: started in its own display with a fake home
// whose model is a loopback fake server, it shows its page, takes keys and
// can be photographed; the folders it makes are private, and a standard
// output nobody reads (or none at all) neither stops it nor keeps it from
// logging to its file.
#include "testing/program_window.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "app/program_window_fixture_for_tests.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ProgramWindow;

TEST_F(ProgramWindowTest, StartsTheProgramAndPhotographsItsPage) {
  testing::FakeHttpServer model;
  testing::TempDir home;
  testing::write_fake_models(home.path(), "http://127.0.0.1:" + std::to_string(model.port()) + "/v1");
  auto window = ProgramWindow::start({.program = built_program(), .home = home.path()});
  ASSERT_TRUE(window) << window.error();
  const auto shot = testing::screenshot_dir(home.path()) / "program-window-start.png";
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

// The engine makes the folders inside its website-data folder itself, with
// modes of its own; they all lie below that folder, which is private.
TEST_F(ProgramWindowTest, EveryFolderTheProgramMakesIsPrivate) {
  testing::TempDir home;
  auto window = start(home.path(), ProgramWindow::Output::Log);
  ASSERT_NE(window, nullptr);
  const fs::path data = home.path() / ".local" / "share";
  const fs::path web = data / "dazeruvuv" / "frontend";
  std::vector<fs::path> ours = {home.path() / ".local", data, data / "dazeruvuv", web, web / "cache",
                                home.path() / ".dazeruvuv"};
  for (const auto& entry : fs::recursive_directory_iterator(home.path() / ".dazeruvuv")) {
    if (entry.is_directory() && !entry.is_symlink()) ours.push_back(entry.path());
  }
  std::vector<std::string> open;
  for (const fs::path& dir : ours) {
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & 0777) != 0700) {
      open.push_back(dir.lexically_relative(home.path()).string());
    }
  }
  EXPECT_EQ(open, std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(home.path() / ".dazeruvuv" / "agent" / "default" / "logs"));
  std::vector<std::string> beside_web;
  for (const auto& entry : fs::directory_iterator(web.parent_path())) {
    beside_web.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(beside_web, std::vector<std::string>{"frontend"});
}

TEST_F(ProgramWindowTest, AStandardOutputNobodyReadsOrNoneAtAllKeepsItRunning) {
  for (const auto output : {ProgramWindow::Output::UnreadPipe, ProgramWindow::Output::Closed}) {
    SCOPED_TRACE(output == ProgramWindow::Output::Closed ? "standard output closed" : "a pipe without reader");
    testing::TempDir home;
    auto window = start(home.path(), output);
    ASSERT_NE(window, nullptr);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(window->running()) << testing::read_file(home.path() / "program.log");
    const std::string log = window->log();
    EXPECT_NE(log.find("Starting Vorl Agent..."), std::string::npos);
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << "console lines went into the log file";
  }
}

}  // namespace
}  // namespace vorl::app
