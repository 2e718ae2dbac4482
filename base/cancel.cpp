// Cancellation tokens over std::stop_source with parent-to-child propagation.
#include "base/cancel.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace vorl::base {

struct CancelToken::State {
  std::stop_source source;
  // Links this token to its parent: fires our source when the parent stops.
  std::optional<std::stop_callback<std::function<void()>>> parent_link;
  // Weak, so a child never keeps its ancestors' states alive.
  std::weak_ptr<const State> parent;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

CancelToken::CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}

void CancelToken::cancel() const { state_->source.request_stop(); }

bool CancelToken::is_cancelled() const { return state_->source.stop_requested(); }

CancelToken CancelToken::child() const {
  auto state = std::make_shared<State>();
  state->parent = state_;
  std::stop_source child_source = state->source;
  // Runs at once when the parent is already cancelled.
  state->parent_link.emplace(state_->source.get_token(),
                             std::function<void()>([child_source]() mutable {
                               child_source.request_stop();
                             }));
  return CancelToken(std::move(state));
}

bool CancelToken::descends_from(const CancelToken& ancestor) const {
  for (std::shared_ptr<const State> at = state_; at != nullptr; at = at->parent.lock()) {
    if (at == ancestor.state_) return true;
  }
  return false;
}

std::stop_token CancelToken::stop_token() const { return state_->source.get_token(); }

bool CancelToken::sleep_for(std::chrono::nanoseconds duration) const {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  std::stop_token token = stop_token();
  return !wake.wait_for(lock, token, duration, [] { return false; }) && !token.stop_requested();
}

}  // namespace vorl::base
