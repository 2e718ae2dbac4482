// An eventfd that one thread waits on in poll(2) and any thread signals.
#pragma once

#include <chrono>

#include "base/files.hpp"

namespace vorl::app::terminal {

// Thread-safe. Signals before a wait are not lost; several signals wake once.
class WakeFd {
 public:
  WakeFd();
  [[nodiscard]] bool valid() const { return fd_.valid(); }
  [[nodiscard]] int fd() const { return fd_.get(); }

  void signal() const;
  // Clears pending signals without waiting.
  void drain() const;
  // Waits at most `timeout` for a signal and clears it; true when signalled.
  bool wait(std::chrono::milliseconds timeout) const;

 private:
  base::UniqueFd fd_;
};

}  // namespace vorl::app::terminal
