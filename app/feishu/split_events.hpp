// Events that the platform sends in several data frames: the parts are kept
// under their message id until every one is in, then joined in `seq` order.
// Bounded without a timer: a set is limited in parts and bytes, and a set
// that has waited too long is dropped when a later frame arrives. One
// connection's loop owns it; not thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/feishu/frame_codec.hpp"

namespace vorl::app::feishu {

using SteadyClock = std::chrono::steady_clock;

inline constexpr std::size_t kMaxSplitParts = 64;
inline constexpr std::size_t kMaxSplitBytes = 4 * 1024 * 1024;
inline constexpr std::chrono::seconds kSplitMaxAge{30};

// Where a frame sits in a split event: its "message_id", "sum" and "seq"
// headers. None for a frame handled by itself: no "sum" above 1, or a "sum"
// or "seq" that is not a number, or a "seq" outside the set.
struct SplitPart {
  std::string message_id;
  std::size_t sum = 0;
  std::size_t seq = 0;
};
[[nodiscard]] std::optional<SplitPart> split_part_of(const Frame& frame);

class SplitEvents {
 public:
  enum class State { Waiting, Complete, Dropped };
  struct Added {
    State state = State::Waiting;
    std::string payload;  // the joined event once complete
  };

  // Adds one part; a repeated `seq` keeps the part first received.
  Added add(const SplitPart& part, std::string payload, SteadyClock::time_point now);
  // Forgets the sets that began more than kSplitMaxAge before `now`.
  void drop_stale(SteadyClock::time_point now);
  [[nodiscard]] std::size_t waiting_sets() const { return sets_.size(); }

 private:
  struct Set {
    SteadyClock::time_point began;
    std::size_t sum = 0;
    std::size_t bytes = 0;
    std::map<std::size_t, std::string> parts;  // by seq
  };
  std::map<std::string, Set> sets_;
};

}  // namespace vorl::app::feishu
