// A call's turn among the calls of its command.
#include "app/commands/call_turn.hpp"

namespace vorl::app::commands {

void CallTurn::take() {
  if (taken_) return;
  std::unique_lock lock(turns_->mutex_);
  turns_->handed_on_.wait(lock, [&] { return turns_->handed_ + 1 >= number_; });
  taken_ = true;
}

void CallTurn::hand_on() {
  if (handed_) return;
  take();
  {
    std::lock_guard lock(turns_->mutex_);
    turns_->handed_ = number_;
  }
  handed_ = true;
  turns_->handed_on_.notify_all();
}

}  // namespace vorl::app::commands
