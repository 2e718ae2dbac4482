// The hand-over of a run's outcome.
#include "app/chat/run_outcome.hpp"

namespace vorl::app::chat {

// Hands one result from the thread that sets it to readers that look, wait until stopped or wait
// up to a limit. The first set wins; a later one returns without waking anyone.
void RunOutcome::set(RunResult result) {
  {
    std::lock_guard lock(mutex_);
    if (result_) return;
    result_ = std::move(result);
  }
  // Sent after the lock is released, so a woken waiter need not block on the mutex.
  set_.notify_all();
  wake_.cancel();
}

std::optional<RunResult> RunOutcome::get() const {
  std::lock_guard lock(mutex_);
  return result_;
}

std::optional<RunResult> RunOutcome::wait(const base::CancelToken& stop) const {
  std::unique_lock lock(mutex_);
  set_.wait(lock, stop.stop_token(), [this] { return result_.has_value(); });
  return result_;
}

std::optional<RunResult> RunOutcome::wait_for(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  set_.wait_for(lock, limit, [this] { return result_.has_value(); });
  return result_;
}

}  // namespace vorl::app::chat
