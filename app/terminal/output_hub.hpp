// The session's output subscribers and the start-up output that every new
// subscriber receives first, behind one lock so that a subscriber joining
// mid-stream neither misses nor repeats an event.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/terminal/shell_events.hpp"

namespace vorl::app::terminal {

// Thread-safe; never blocks on a subscriber.
class OutputHub {
 public:
  // A new subscription: one Output with the start-up output (when there is
  // any), then every later event.
  [[nodiscard]] std::shared_ptr<ShellOutputChannel> subscribe(OutputReader reader = OutputReader::Free);
  // To every subscriber, in order; during start-up the text is also kept for
  // later subscribers. Subscribers whose receiver is gone are dropped.
  void broadcast(ShellOutputEvent event, bool startup);
  // The most events a live Paced subscriber has not taken yet.
  [[nodiscard]] std::size_t paced_backlog() const;
  // Ends every subscription once its queued events have been taken.
  void close_all();
  [[nodiscard]] std::string initial_output() const;

 private:
  mutable std::mutex mutex_;
  std::string initial_;
  struct Subscriber {
    std::shared_ptr<ShellOutputChannel> channel;
    OutputReader reader;
  };
  std::vector<Subscriber> subscribers_;
};

}  // namespace vorl::app::terminal
