/*
 * Starts child programs with posix_spawnp and sees them to their end. A full run builds the
 * environment, starts the child with its standard output on a pipe, reads until the pipe ends and
 * only then reaps it. A child started on its own must be reaped by the caller, which end_process
 * does.
 */
#include "testing/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace vorl::testing {
namespace {

// The pointers lead into the given strings, so the vector must outlive the result unchanged. The
// null ends the list, as exec requires.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) out.emplace_back(*e);
  for (const auto& change : changes) {
    // The "=" belongs to the prefix: a change to HOME must not remove HOMEPAGE.
    const std::string prefix = change.substr(0, change.find('=')) + "=";
    std::erase_if(out, [&](const std::string& entry) { return entry.starts_with(prefix); });
    out.push_back(change);
  }
  return out;
}

std::expected<pid_t, std::string> start_process(std::vector<std::string> argv, std::vector<std::string> environment,
                                                int out_fd, int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd == kClosedOutput) posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  // dup2 clears close-on-exec on the copy, so a pipe end opened with O_CLOEXEC reaches the child
  // only as its output.
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so SIGPIPE has to be reset explicitly.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  auto args = c_strings(argv);
  auto vars = c_strings(environment);
  const int error = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), vars.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::unexpected("cannot start " + argv[0] + ": " + std::strerror(error));
  return pid;
}

std::expected<std::string, std::string> run_to_end(std::vector<std::string> argv,
                                                   const std::vector<std::string>& changes) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  const std::string name = argv[0];
  auto pid = start_process(std::move(argv), environment_with(changes), fds[1]);
  // While this process holds a write end, the read loop below would never see the end of the
  // output.
  close(fds[1]);
  if (!pid) {
    close(fds[0]);
    return std::unexpected(pid.error());
  }
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waiting before the pipe is drained could hang: a child with more output than the pipe holds
  // blocks in its write.
  waitpid(*pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(name + " failed: " + out);
  return out;
}

void end_process(pid_t pid, std::chrono::milliseconds grace) {
  // kill takes 0 and negative numbers as process groups, which could include this process.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace vorl::testing
