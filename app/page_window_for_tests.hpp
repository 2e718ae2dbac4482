// Test support for tests and benches of the page in the real main window, in
// this process: the window over a list of commands whose bodies run on a
// task runner's workers, the page's data in a fake home, the window's handle
// stored as the program's. Header only, so nothing of it is linked into the
// program.
#pragma once

#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/commands/command.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/platform/display_for_tests.hpp"
#include "app/platform/main_window.hpp"
#include "base/task_runner.hpp"

namespace vorl::app {

class PageWindow {
 public:
  PageWindow() = default;
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;
  ~PageWindow() { close(); }

  // Opens the window; XDG_DATA_HOME and the view's web data go below
  // `home`/data, so the page's local storage starts empty.
  std::expected<void, std::string> open(std::vector<commands::CommandEntry> commands,
                                        const std::filesystem::path& home) {
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    dispatcher_.emplace(std::move(commands), [this](std::function<void()> task) { runner_.spawn(std::move(task)); });
    auto window = platform::MainWindow::create({.dispatcher = &*dispatcher_,
                                                .web_data_dir = home / "data" / "web",
                                                .on_created = &store_app_handle,
                                                .on_exit = {},
                                                .opener = [](const std::string&, platform::OpenDone done) {
                                                  done({});
                                                }});
    if (!window) return std::unexpected(window.error());
    window_ = std::move(*window);
    return {};
  }

  // Waits for the commands still running with the main loop turning (a
  // browser call of the page may need it to finish), then closes, and lets
  // the calls the page made as it closed hear that the window is gone.
  void close() {
    if (!window_) return;
    settle();
    store_app_handle(AppHandle());
    window_.reset();
    settle();
  }

  platform::MainWindow& window() const { return *window_; }
  bool is_open() const { return window_ != nullptr; }

  // An async function body run in the page: its JSON result, "error: …" or "timeout".
  std::string run(const std::string& body,
                  std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    return testing::run_in_page(window_->view(), body, nullptr, limit);
  }

 private:
  void settle() {
    const bool idle = testing::wait_until([&] { return runner_.idle(); }, std::chrono::seconds(60));
    if (!idle) std::fprintf(stderr, "PageWindow: a command was still running after 60 s\n");
  }

  base::TaskRunner runner_;
  std::optional<commands::Dispatcher> dispatcher_;
  std::shared_ptr<platform::MainWindow> window_;
};

}  // namespace vorl::app
