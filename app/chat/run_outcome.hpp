// What one run's prompt answered, handed from the prompt's thread to the
// chain that relays the run and to the command that waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "agent/loop_config.hpp"
#include "base/cancel.hpp"

namespace vorl::app::chat {

// The run's new messages (prompt first), or the error text that ended it.
using RunResult = std::expected<agent::MessageList, std::string>;

// Set once; thread-safe.
class RunOutcome {
 public:
  explicit RunOutcome(const base::CancelToken& run_token) : wake_(run_token.child()) {}

  void set(RunResult result);
  [[nodiscard]] std::optional<RunResult> get() const;
  // Waits until the outcome is set or `stop` is cancelled (none then).
  [[nodiscard]] std::optional<RunResult> wait(const base::CancelToken& stop) const;
  [[nodiscard]] std::optional<RunResult> wait_for(std::chrono::milliseconds limit) const;
  // Cancelled once the outcome is set or the run's token is cancelled: what
  // the relay's event wait also wakes on.
  [[nodiscard]] const base::CancelToken& wake() const { return wake_; }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any set_;
  std::optional<RunResult> result_;
  base::CancelToken wake_;
};

}  // namespace vorl::app::chat
