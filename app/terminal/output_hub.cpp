// Fan-out of the shell's output.
#include "app/terminal/output_hub.hpp"

#include <algorithm>

#include "app/terminal/session_log.hpp"

namespace vorl::app::terminal {

std::shared_ptr<ShellOutputChannel> OutputHub::subscribe(OutputReader reader) {
  session_logger()->info("subscribe_output: creating subscription");
  auto channel = make_output_channel();
  std::lock_guard lock(mutex_);
  session_logger()->info("subscribe_output: initial_output len = {}", initial_.size());
  if (!initial_.empty()) {
    session_logger()->info("subscribe_output: sending initial output");
    [[maybe_unused]] const auto sent = channel->try_send(ShellOutput{initial_});
  }
  subscribers_.push_back({channel, reader});
  session_logger()->info("subscribe_output: subscriber added");
  return channel;
}

void OutputHub::broadcast(ShellOutputEvent event, bool startup) {
  std::lock_guard lock(mutex_);
  if (startup) {
    if (const auto* output = std::get_if<ShellOutput>(&event)) initial_.append(output->text);
  }
  // Held only here, the receiver is gone.
  std::erase_if(subscribers_, [](const Subscriber& each) { return each.channel.use_count() == 1; });
  for (auto it = subscribers_.begin(); it != subscribers_.end();) {
    if (it->channel->try_send(event) == base::SendStatus::Closed) {
      it = subscribers_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t OutputHub::paced_backlog() const {
  std::lock_guard lock(mutex_);
  std::size_t most = 0;
  for (const Subscriber& each : subscribers_) {
    if (each.reader == OutputReader::Paced && each.channel.use_count() > 1) most = std::max(most, each.channel->size());
  }
  return most;
}

void OutputHub::close_all() {
  std::lock_guard lock(mutex_);
  for (const Subscriber& each : subscribers_) each.channel->close();
  subscribers_.clear();
}

std::string OutputHub::initial_output() const {
  std::lock_guard lock(mutex_);
  return initial_;
}

}  // namespace vorl::app::terminal
