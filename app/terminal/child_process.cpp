// Waiting for and ending the pseudo-terminal's program.
#include "app/terminal/child_process.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace vorl::app::terminal {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kKillGrace = std::chrono::milliseconds(200);
constexpr auto kExitPoll = std::chrono::milliseconds(5);

}  // namespace

bool ChildProcess::has_exited() {
  std::lock_guard lock(mutex_);
  if (exited_) return true;
  int status = 0;
  pid_t got = 0;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  // ECHILD: nothing is left to wait for.
  exited_ = got == pid_ || (got < 0 && errno == ECHILD);
  return exited_;
}

void ChildProcess::end(const std::shared_ptr<ChildProcess>& child, pid_t foreground_group) {
  {
    std::lock_guard lock(child->mutex_);
    if (!child->exited_) ::kill(-child->pid_, SIGHUP);
  }
  if (foreground_group > 0 && foreground_group != child->pid_) ::kill(-foreground_group, SIGHUP);
  std::thread([child, foreground_group] { child->wait_and_reap(foreground_group); }).detach();
}

void ChildProcess::wait_and_reap(pid_t foreground_group) {
  const auto give_up = Clock::now() + kKillGrace;
  while (!has_exited() && Clock::now() < give_up) std::this_thread::sleep_for(kExitPoll);
  std::lock_guard lock(mutex_);
  // A job that outlives a shell that took its hang-up (nohup) is left alone.
  if (exited_) return;
  if (foreground_group > 0 && foreground_group != pid_) ::kill(-foreground_group, SIGKILL);
  // Unreaped, the pid still names the group: the signal cannot reach a stranger.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exited_ = true;
}

}  // namespace vorl::app::terminal
