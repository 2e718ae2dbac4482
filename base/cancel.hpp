// Cancellation tokens: a tree of stop sources where cancelling a token cancels
// every token made from it with child(), never the reverse.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

namespace vorl::base {

// A shared handle: copies observe and cancel the same token. Thread-safe.
class CancelToken {
 public:
  CancelToken();

  void cancel() const;
  [[nodiscard]] bool is_cancelled() const;

  // A new token that is cancelled when this one is (or already was).
  [[nodiscard]] CancelToken child() const;

  // Whether this token is `ancestor` or was made from it through child(), at
  // any depth, while `ancestor` is still held somewhere.
  [[nodiscard]] bool descends_from(const CancelToken& ancestor) const;

  // For std::stop_callback and stop-aware waits.
  [[nodiscard]] std::stop_token stop_token() const;

  // Sleeps for `duration` or until cancelled; true when the full time passed.
  bool sleep_for(std::chrono::nanoseconds duration) const;

 private:
  struct State;
  explicit CancelToken(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace vorl::base
