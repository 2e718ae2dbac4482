// Process handling of the command tool over posix_spawn, poll and an eventfd
// that cancellation wakes.
#include "core/tools/shell_run.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "base/log.hpp"
#include "core/tools/child_environment.hpp"

namespace vorl::core::tools {

namespace {

using Clock = std::chrono::steady_clock;

// Runs a script while draining its two pipes, so the child is not left blocked on a full one.
// run_shell starts the child, then loops: it checks the token and the deadline, lets Reader do one
// poll, and once both streams have closed waits for the shell to exit. The child's pid is also its
// group's id, so the shell must stay unreaped until the last signal to the group is sent.
// Cancellation writes to an eventfd in the same poll set as the pipes, which ends a waiting poll
// at once.
constexpr std::size_t kReadBuffer = 8192;
constexpr auto kTermGrace = std::chrono::milliseconds(500);
constexpr auto kExitPoll = std::chrono::milliseconds(10);

auto shell_run_logger() { return base::log::get(kBashLogTarget); }

// errno is read only after a result of -1; any error but EINTR goes back to the caller with errno
// still set.
template <typename Call>
auto retry_eintr(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// The agent's child environment with pagers told to expect UTF-8.
std::vector<std::string> command_environment() {
  std::vector<std::string> env = child_environment();
  std::erase_if(env, [](const std::string& entry) { return entry.starts_with("LESSCHARSET="); });
  env.emplace_back("LESSCHARSET=utf-8");
  return env;
}

struct Pipe {
  base::UniqueFd read;
  base::UniqueFd write;
};

std::optional<Pipe> make_pipe() {
  int fds[2];
  // Close-on-exec keeps the original ends out of the child; the dup2 actions in spawn_shell make
  // copies on 1 and 2 without that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{base::UniqueFd(fds[0]), base::UniqueFd(fds[1])};
}

// Starts bash as the leader of a new process group, stdin from /dev/null and
// every signal at its default, so the group can be ended as one.
std::expected<pid_t, int> spawn_shell(const ShellRequest& request, int out_fd, int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, request.cwd.c_str());
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A blocked mask and ignored signals both survive exec, and either could keep the SIGTERM of
  // end_group from the shell.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Zero makes a group whose id is the child's own pid, which kill(-pid) relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> env = command_environment();
  std::vector<char*> envp;
  // envp points into the strings of env, so env must stay unchanged until posix_spawn has
  // returned.
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string shell = kShellPath, flag = "-c", script = request.script;
  char* argv[] = {shell.data(), flag.data(), script.data(), nullptr};

  pid_t pid = -1;
  // The error number is the return value here; errno is not used.
  const int err = ::posix_spawn(&pid, kShellPath, &actions, &attr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return std::unexpected(err);
  return pid;
}

// An exit with 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Whether the shell has exited, leaving it unreaped so its pid (the group's
// id) cannot be reused while we still signal the group.
bool has_exited(pid_t pid) {
  // With WNOHANG, waitid also returns 0 while the shell is still running; si_pid is then zero, so
  // the comparison below tells the two cases apart.
  siginfo_t info{};
  if (retry_eintr([&] { return ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT); }) != 0) {
    return true;  // nothing left to wait for
  }
  return info.si_pid == pid;
}

// The exit code, or the errno of a failed wait.
std::expected<int, int> reap(pid_t pid) {
  int status = 0;
  if (retry_eintr([&] { return ::waitpid(pid, &status, 0); }) != pid) return std::unexpected(errno);
  return exit_code_of(status);
}

// SIGTERM to the group, SIGKILL after a short grace, then the shell is reaped.
void end_group(pid_t pid) {
  ::kill(-pid, SIGTERM);
  // The wait ends early once the shell is gone. SIGKILL follows either way, since other members of
  // the group may have ignored SIGTERM.
  const auto give_up = Clock::now() + kTermGrace;
  while (!has_exited(pid) && Clock::now() < give_up) std::this_thread::sleep_for(kExitPoll);
  ::kill(-pid, SIGKILL);
  [[maybe_unused]] const auto ignored = reap(pid);
}

// mid_line carries over from chunk to chunk, so a line split between two reads counts once.
void count_lines(ShellOutput& output, std::string_view chunk, bool& mid_line) {
  for (const char c : chunk) {
    if (c == '\n') {
      ++output.lines;
      mid_line = false;
    } else {
      mid_line = true;
    }
  }
}

// Borrows its three descriptors and closes none. A finished stream has its fd set to -1, which
// poll skips and done() tests. The wake entry is never read, so once written it keeps later polls
// from waiting.
class Reader {
 public:
  Reader(int out_fd, int err_fd, int wake_fd, std::size_t keep)
      : fds_{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}}, keep_(keep) {}

  [[nodiscard]] bool done() const { return fds_[0].fd < 0 && fds_[1].fd < 0; }

  // One poll of at most `wait`; an error text when a stream cannot be read.
  std::optional<std::string> step(std::chrono::milliseconds wait, ShellRun& run) {
    const int ready = retry_eintr([&] { return ::poll(fds_, 3, static_cast<int>(wait.count())); });
    if (ready <= 0) return std::nullopt;
    static constexpr const char* kNames[] = {"stdout", "stderr"};
    ShellOutput* outputs[] = {&run.out, &run.err};
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a hang-up may arrive as POLLHUP alone, and the read
      // then returns 0.
      if (fds_[i].fd < 0 || fds_[i].revents == 0) continue;
      char buffer[kReadBuffer];
      const ssize_t got = retry_eintr([&] { return ::read(fds_[i].fd, buffer, sizeof buffer); });
      if (got < 0) {
        std::string message = fmt::format("{} read error: {}", kNames[i], std::strerror(errno));
        shell_run_logger()->debug("{}", message);
        return message;
      }
      if (got == 0) {
        shell_run_logger()->debug("{} closed", kNames[i]);
        // A last line without a newline counts too: "a\nb" gives 2 lines, "a\n" gives 1.
        if (mid_line_[i]) ++outputs[i]->lines;
        fds_[i].fd = -1;
        continue;
      }
      keep(*outputs[i], std::string_view(buffer, static_cast<std::size_t>(got)), mid_line_[i]);
    }
    return std::nullopt;
  }

 private:
  // Lines are counted before the cut, so dropped text counts as well. With keep_ at 10 and 8 bytes
  // held, a chunk of 5 adds 2 bytes and sets overflow; a chunk of 2 fits and does not.
  void keep(ShellOutput& output, std::string_view chunk, bool& mid_line) const {
    count_lines(output, chunk, mid_line);
    const std::size_t room = keep_ - std::min(keep_, output.bytes.size());
    if (chunk.size() > room) output.overflow = true;
    output.bytes.append(chunk.substr(0, room));
  }

  pollfd fds_[3];
  std::size_t keep_;
  bool mid_line_[2] = {false, false};
};

// Rounds up, so 0.3 ms left becomes a 1 ms poll instead of a spin of zero waits. A past deadline
// gives 0, because a negative time-out would make poll wait without limit.
std::chrono::milliseconds until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace

std::expected<ShellRun, std::string> run_shell(const ShellRequest& request,
                                               const base::CancelToken& token) {
  auto spawn_failure = [&](int err) {
    return std::unexpected(fmt::format("Failed to spawn command: {}, shell: {}, cwd: {}",
                                       std::strerror(err), kShellPath, request.cwd.string()));
  };
  ShellRun run;
  if (token.is_cancelled()) {
    run.end = ShellRun::End::Cancelled;
    return run;
  }
  auto out = make_pipe();
  auto err = make_pipe();
  base::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!out || !err || !wake.valid()) return spawn_failure(errno);
  const auto pid = spawn_shell(request, out->write.get(), err->write.get());
  if (!pid) return spawn_failure(pid.error());
  out->write.reset();  // so the pipes end when the group's last writer does
  err->write.reset();
  shell_run_logger()->debug("Command spawned successfully");

  const int wake_fd = wake.get();
  // Declared after `wake`, so it is destroyed first; its destructor waits for a callback running
  // on another thread, which therefore cannot write to a closed descriptor. If the token was
  // cancelled in the meantime, the callback runs right here.
  std::stop_callback on_cancel(token.stop_token(), [wake_fd] {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(wake_fd, &one, sizeof one);
  });
  shell_run_logger()->debug("Starting to read output");
  const auto deadline = Clock::now() + request.timeout;
  Reader reader(out->read.get(), err->read.get(), wake_fd, request.keep_bytes);
  bool reported = false;
  for (;;) {
    if (token.is_cancelled() || Clock::now() >= deadline) {
      run.end = token.is_cancelled() ? ShellRun::End::Cancelled : ShellRun::End::TimedOut;
      end_group(*pid);
      return run;
    }
    if (!reader.done()) {
      if (auto failure = reader.step(until(deadline), run)) {
        end_group(*pid);
        return std::unexpected(std::move(*failure));
      }
      continue;
    }
    if (!reported) {
      shell_run_logger()->debug("Output read complete - stdout: {} lines, stderr: {} lines", run.out.lines,
                      run.err.lines);
      reported = true;
    }
    // Both streams are closed; the shell may still be running.
    if (has_exited(*pid)) {
      // Reaping frees the pid, so the group must not be signalled after this.
      const auto code = reap(*pid);
      if (!code) return std::unexpected(std::string(std::strerror(code.error())));
      run.exit_code = *code;
      return run;
    }
    // With both streams at -1 this is only a sleep of at most 10 ms that cancellation cuts short,
    // and it has no read that could fail.
    reader.step(std::min(until(deadline), std::chrono::milliseconds(kExitPoll)), run);
  }
}

}  // namespace vorl::core::tools
