// The child tells the test through a pipe that it has begun, so the delay
// before the kill is measured from inside the work, not from the fork.
#include "testing/kill_loop.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <thread>

#include "base/files_seam.hpp"

namespace vorl::testing {
namespace {

namespace seam = base::files_seam;

int rename_kills(const char*, const char*) { return ::raise(SIGKILL); }
int renameat_kills(int, const char*, int, const char*) { return ::raise(SIGKILL); }
int linkat_kills(int, const char*, int, const char*, int) { return ::raise(SIGKILL); }

bool died_by_kill(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The same for a child that should kill itself: one that has not ended by
// the deadline (stuck on a lock another thread held at the fork) is killed
// and counts as not dying so.
bool killed_itself(pid_t child, std::chrono::seconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  for (;;) {
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (ended < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() > until) {
      ::kill(child, SIGKILL);
      (void)died_by_kill(child);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A child that runs `work` for good, writing one byte to `ready` first.
pid_t start_looping_child(const std::function<void()>& work) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    const char byte = 1;
    (void)!::write(ends[1], &byte, 1);
    for (;;) work();
  }
  ::close(ends[1]);
  char byte = 0;
  if (child > 0 && ::read(ends[0], &byte, 1) != 1) {
    ::kill(child, SIGKILL);
    (void)died_by_kill(child);
    ::close(ends[0]);
    return -1;
  }
  ::close(ends[0]);
  return child;
}

}  // namespace

std::expected<void, std::string> kill_at_random_moments(int rounds,
                                                        std::chrono::microseconds longest,
                                                        const std::function<void()>& work,
                                                        const std::function<bool()>& after_each) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> delay(0, longest.count());
  int cut_short = 0;
  for (int round = 0; round < rounds; ++round) {
    const pid_t child = start_looping_child(work);
    if (child < 0) return std::unexpected("round " + std::to_string(round) + ": no child started");
    // The moment of the kill, drawn at random: no condition is waited for.
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    if (!died_by_kill(child)) {
      return std::unexpected("round " + std::to_string(round) + ": the child ended other than by the kill");
    }
    if (after_each()) ++cut_short;
  }
  if (cut_short == 0) {
    return std::unexpected("none of the " + std::to_string(rounds) +
                           " kills landed in the middle of a write");
  }
  return {};
}

bool kill_before_rename(const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    seam::Calls calls = seam::calls();
    calls.rename = rename_kills;
    calls.renameat = renameat_kills;
    calls.linkat = linkat_kills;
    seam::ScopedCalls dying(calls);
    work();
    ::_exit(0);  // the work made no rename or link
  }
  return killed_itself(child, std::chrono::seconds(60));
}

}  // namespace vorl::testing
