// Fan-out of the shell's output.
#include "app/terminal/output_hub.hpp"

#include <algorithm>

#include "app/terminal/session_log.hpp"

namespace vorl::app::terminal {

std::shared_ptr<ShellOutputChannel> OutputHub::subscribe() {
  session_logger()->info("subscribe_output: creating subscription");
  auto channel = make_output_channel();
  std::lock_guard lock(mutex_);
  session_logger()->info("subscribe_output: initial_output len = {}", initial_.size());
  if (!initial_.empty()) {
    session_logger()->info("subscribe_output: sending initial output");
    [[maybe_unused]] const auto sent = channel->try_send(ShellOutput{initial_});
  }
  subscribers_.push_back(channel);
  session_logger()->info("subscribe_output: subscriber added");
  return channel;
}

void OutputHub::broadcast(ShellOutputEvent event, bool startup) {
  std::lock_guard lock(mutex_);
  if (startup) {
    if (const auto* output = std::get_if<ShellOutput>(&event)) initial_.append(output->text);
  }
  // Held only here, the receiver is gone.
  std::erase_if(subscribers_, [](const auto& channel) { return channel.use_count() == 1; });
  for (auto it = subscribers_.begin(); it != subscribers_.end();) {
    if ((*it)->try_send(event) == base::SendStatus::Closed) {
      it = subscribers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool OutputHub::has_subscribers() const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(subscribers_, [](const auto& channel) { return channel.use_count() > 1; });
}

void OutputHub::close_all() {
  std::lock_guard lock(mutex_);
  for (const auto& channel : subscribers_) channel->close();
  subscribers_.clear();
}

std::string OutputHub::initial_output() const {
  std::lock_guard lock(mutex_);
  return initial_;
}

}  // namespace vorl::app::terminal
