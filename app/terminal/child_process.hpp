// The program on a pseudo-terminal as a process: whether it still runs, and
// its end (hang-up, then kill, then reaping) without making anyone wait.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>

namespace vorl::app::terminal {

// Thread-safe. Only this object waits for the pid, so a reaped pid is never
// signalled again; nothing in the program may waitpid(-1) or ignore SIGCHLD.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}

  [[nodiscard]] pid_t pid() const { return pid_; }
  // A non-waiting test; the exit, once seen, is remembered.
  [[nodiscard]] bool has_exited();

  // SIGHUP to the child's group and to `foreground_group` (when another), then,
  // on a thread of its own, SIGKILL after a short grace when they still run,
  // and the child reaped. Returns at once.
  static void end(const std::shared_ptr<ChildProcess>& child, pid_t foreground_group);

 private:
  void wait_and_reap(pid_t foreground_group);

  const pid_t pid_;
  std::mutex mutex_;
  bool exited_ = false;
};

}  // namespace vorl::app::terminal
