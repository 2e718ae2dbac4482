// The calls of one command in the order they arrived. Each call runs as a
// task of its own, so two calls made one after the other can reach their
// bodies in either order; a body whose first step must keep the order of
// the calls (the chat's intake: queue or run) takes its turn for that step
// and hands it on after it, and the rest of the body overlaps as before.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vorl::app::commands {

// The turns of one command's calls.
class CallTurns {
 public:
  // Main thread, as each call arrives: its number, counted from 1.
  std::uint64_t arrive() { return ++arrived_; }

 private:
  friend class CallTurn;
  std::uint64_t arrived_ = 0;  // main thread only
  std::mutex mutex_;
  std::condition_variable handed_on_;
  std::uint64_t handed_ = 0;  // the last call that handed on its turn
};

// One call's turn. Handed on at the latest when the call has settled.
class CallTurn {
 public:
  CallTurn(std::shared_ptr<CallTurns> turns, std::uint64_t number)
      : turns_(std::move(turns)), number_(number) {}
  CallTurn(const CallTurn&) = delete;
  CallTurn& operator=(const CallTurn&) = delete;

  // Waits until every call that arrived before this one has handed on.
  void take();
  // Lets the next call take its turn, after taking this one if need be.
  // Only the first call counts.
  void hand_on();

 private:
  std::shared_ptr<CallTurns> turns_;
  std::uint64_t number_;
  bool taken_ = false;
  bool handed_ = false;
};

}  // namespace vorl::app::commands
