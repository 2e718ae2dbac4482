// Opening a pseudo-terminal and starting a program on it. The parent never
// opens the terminal's slave side: the child opens it as its controlling
// terminal, so once the program and its jobs close it, reading ends.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/terminal/pty_process.hpp"
#include "base/log.hpp"

namespace vorl::app::terminal {
namespace {

constexpr unsigned short kStartRows = 25;
constexpr unsigned short kStartCols = 80;

std::string spawn_error_text(int err) { return std::strerror(err); }

struct Terminal {
  base::UniqueFd master;
  std::string slave_path;
};

// 25 x 80, UTF-8 input editing, and no flow control: a stray Ctrl+S must
// not freeze the shell.
std::expected<void, int> set_up(int master) {
  winsize size{};
  size.ws_row = kStartRows;
  size.ws_col = kStartCols;
  if (::ioctl(master, TIOCSWINSZ, &size) != 0) return std::unexpected(errno);
  termios modes{};
  if (::tcgetattr(master, &modes) != 0) return std::unexpected(errno);
  modes.c_iflag |= IUTF8;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
  if (::tcsetattr(master, TCSANOW, &modes) != 0) return std::unexpected(errno);
  return {};
}

std::expected<Terminal, int> open_terminal() {
  base::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.valid()) return std::unexpected(errno);
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return std::unexpected(errno);
  char name[128];
  if (const int err = ::ptsname_r(master.get(), name, sizeof name); err != 0) {
    return std::unexpected(err);
  }
  if (auto ready = set_up(master.get()); !ready) return std::unexpected(ready.error());
  return Terminal{std::move(master), name};
}

// The program leads a new session with every signal at its default; the
// slave, opened on descriptor 0 without O_NOCTTY, becomes its controlling
// terminal and is copied to 1 and 2; nothing else is inherited.
std::expected<pid_t, int> start(const PtyCommand& command, const std::string& slave_path) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slave_path.c_str(), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (command.cwd) posix_spawn_file_actions_addchdir_np(&actions, command.cwd->c_str());
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string program = command.program.string();
  std::vector<std::string> args = command.args;
  std::vector<char*> argv{program.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = command.environment;
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int err = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return std::unexpected(err);
  return pid;
}

}  // namespace

std::expected<std::unique_ptr<PtyProcess>, std::string> PtyProcess::spawn(
    const PtyCommand& command, std::function<void()> on_output) {
  auto terminal = open_terminal();
  if (!terminal) return std::unexpected(spawn_error_text(terminal.error()));
  const int master = terminal->master.get();
  if (::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
    return std::unexpected(spawn_error_text(errno));
  }
  base::UniqueFd io_fd(::fcntl(master, F_DUPFD_CLOEXEC, 0));
  if (!io_fd.valid()) return std::unexpected(spawn_error_text(errno));
  const auto pid = start(command, terminal->slave_path);
  if (!pid) return std::unexpected(spawn_error_text(pid.error()));
  auto child = std::make_shared<ChildProcess>(*pid);
  try {
    return std::unique_ptr<PtyProcess>(new PtyProcess(std::move(terminal->master), std::move(io_fd),
                                                      child, std::move(on_output)));
  } catch (const std::system_error& failure) {
    // No reader, no use: the program must not run on unseen.
    ChildProcess::end(child, 0);
    return std::unexpected(std::string(failure.what()));
  }
}

}  // namespace vorl::app::terminal
