// Start-up in its fixed order. Nothing is logged before the logger exists, so
// the early failures go to standard error only.
#include "app/run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "app/app_handle.hpp"
#include "app/commands/command_list.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/platform/main_window.hpp"
#include "app/platform/secret_store.hpp"
#include "app/platform/web_data_dir.hpp"
#include "app/runtime.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "core/config/first_run.hpp"
#include "core/config/home.hpp"
#include "core/config/identity.hpp"
#include "core/config/paths.hpp"

namespace vorl::app {
namespace {

constexpr int kStartupFailure = 101;

[[noreturn]] void end_process(int code) {
  base::log::flush();
  std::fflush(nullptr);
  // Command bodies may still be running; nothing waits for them.
  std::_Exit(code);
}

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  end_process(kStartupFailure);
}

// A descriptor among 0, 1 and 2 that is closed at start would go to the next
// file opened (the log file, a session file), and the console copy of the
// log would then write into it: each closed one is held by /dev/null instead.
void hold_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

std::filesystem::path start_logging() {
  if (!core::config::find_home_dir()) stop(core::config::kNoHomeMessage);
  std::string identity = core::config::read_current_identity();
  std::filesystem::path log_dir = core::config::agent_dir() / identity / "logs";
  // A failure shows as the log file's own failure.
  (void)base::create_private_dirs(log_dir);
  std::filesystem::path log_file = log_dir / "vorl-agent.log";
  if (auto installed = base::log::install(log_file, base::log::filter_from_env()); !installed) {
    stop(fmt::format("Failed to create log file: {}", installed.error().message));
  }
  auto log = base::log::get("vorl_agent_lib");
  log->info("Identity: {}", identity);
  log->info("Log file: {}", log_file.string());
  log->info("Starting Vorl Agent...");
  return log_file;
}

}  // namespace

void setup_app(const AppHandle& app) {
  task_runner().spawn([app] { store_app_handle(app); });
}

void run() {
  hold_standard_descriptors();
  // A reader of standard output that went away (a closed terminal, a pipe into
  // head) must not end the program: the console copy of the log is then lost
  // and the file copy goes on. Children get their signals back at spawn.
  std::signal(SIGPIPE, SIG_IGN);
  if (auto dirs = core::config::init_config_dirs(); !dirs) {
    std::fprintf(stderr, "Failed to initialize configuration directories: %s\n", dirs.error().message.c_str());
  }
  start_logging();
  // Before initialize loads the settings, so their secrets come from the store.
  platform::install_secret_store();

  commands::Dispatcher dispatcher(commands::program_commands(),
                                  [](std::function<void()> task) { task_runner().spawn(std::move(task)); });

  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    stop(fmt::format("Failed to open the display {}", display ? display : "(DISPLAY is not set)"));
  }
  int exit_code = 0;
  auto window = platform::MainWindow::create({
      .dispatcher = &dispatcher,
      .web_data_dir = platform::frontend_web_data_dir(),
      .on_created = [](AppHandle app) { setup_app(app); },
      .on_exit =
          [&exit_code](int code) {
            exit_code = code;
            gtk_main_quit();
          },
      .opener = {},
  });
  if (!window) stop(window.error());
  gtk_main();
  end_process(exit_code);
}

}  // namespace vorl::app
