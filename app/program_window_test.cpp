// The built program end to end: started in its own display with a fake home
// whose model is a loopback fake server, it shows its page, takes keys and
// can be photographed; the folders it makes are private, and a standard
// output nobody reads (or none at all) neither stops it nor keeps it from
// logging to its file.
#include "testing/program_window.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include <gtest/gtest.h>

#include "app/program_window_fixture_for_tests.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app {
namespace {

namespace fs = std::filesystem;
using testing::ProgramWindow;

TEST_F(ProgramWindowTest, StartsTheProgramAndPhotographsItsPage) {
  testing::FakeHttpServer model;
  testing::TempDir home;
  testing::write_fake_models(home.path(), "http://127.0.0.1:" + std::to_string(model.port()) + "/v1");
  auto window = ProgramWindow::start({.program = built_program(), .home = home.path()});
  ASSERT_TRUE(window) << window.error();
  // The page draws a moment after the window appears: a drawn page shows many colours.
  EXPECT_TRUE((*window)->wait_for_pixels([](const testing::Pixels& screen) { return testing::colour_count(screen) >= 16; }))
      << "the page did not draw";
  ASSERT_TRUE((*window)->wait_for_still());
  const auto shot = testing::screenshot_dir(home.path()) / "program-window-start.png";
  ASSERT_TRUE((*window)->screenshot(shot)) << "import failed";
  // Keys reach the page once it was clicked (no window manager gives focus).
  const auto composer = (*window)->pixels({kComposerX - 200, kComposerY - 40, 400, 80});
  ASSERT_TRUE(composer) << composer.error();
  EXPECT_TRUE((*window)->click(kComposerX, kComposerY)) << "xdotool failed";
  EXPECT_TRUE((*window)->type("hello")) << "xdotool failed";
  EXPECT_TRUE((*window)->wait_for_redraw(*composer)) << "the typed text did not show";
  std::cout << "screenshot: " << shot << "\n";
}

// The engine makes the folders inside its website-data folders (the page's,
// and the browser panel's once its welcome page shows) itself, with modes of
// its own; they all lie below those folders, which are private.
TEST_F(ProgramWindowTest, EveryFolderTheProgramMakesIsPrivate) {
  testing::TempDir home;
  auto window = start(home.path(), ProgramWindow::Output::Log);
  ASSERT_NE(window, nullptr);
  const fs::path data = home.path() / ".local" / "share";
  const fs::path web = data / "dazeruvuv" / "frontend";
  const fs::path browser = data / "dazeruvuv" / "browser-data";
  ASSERT_TRUE(window->wait_for([&] { return fs::exists(browser / "cache"); })) << "the browser panel made no folder";
  std::vector<fs::path> ours = {home.path() / ".local", data, data / "dazeruvuv", web, web / "cache",
                                browser, browser / "cache", home.path() / ".dazeruvuv"};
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
  std::sort(beside_web.begin(), beside_web.end());
  EXPECT_EQ(beside_web, (std::vector<std::string>{"browser-data", "frontend"}));
}

TEST_F(ProgramWindowTest, AStandardOutputNobodyReadsOrNoneAtAllKeepsItRunning) {
  for (const auto output : {ProgramWindow::Output::UnreadPipe, ProgramWindow::Output::Closed}) {
    SCOPED_TRACE(output == ProgramWindow::Output::Closed ? "standard output closed" : "a pipe without reader");
    testing::TempDir home;
    auto window = start(home.path(), output);
    ASSERT_NE(window, nullptr);
    // Initialising writes many more lines after the page has loaded.
    EXPECT_TRUE(window->wait_for_log(kInitialized)) << testing::read_file(home.path() / "program.log");
    EXPECT_TRUE(window->running()) << testing::read_file(home.path() / "program.log");
    const std::string log = window->log();
    EXPECT_NE(log.find("Starting Vorl Agent..."), std::string::npos);
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << "console lines went into the log file";
  }
}

}  // namespace
}  // namespace vorl::app
