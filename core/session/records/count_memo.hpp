// Counts worked out once and kept with a record: one that follows from the
// record alone, for records that never change once written (a session
// entry's tokens), and one that also follows from what the record sits in,
// kept with that place's stamp (the tokens of an entry's path).
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>

namespace vorl::core::session {

// Readers on any number of threads may fill it at once (each finds the same
// count). A copy starts empty, since a copy is where a changed record would
// be made; a move takes the count along and leaves the source empty. It is
// no part of the record's value: any two compare equal.
class CountMemo {
 public:
  CountMemo() = default;
  CountMemo(const CountMemo&) noexcept {}
  CountMemo(CountMemo&& other) noexcept : value_(other.take()) {}
  CountMemo& operator=(const CountMemo&) noexcept {
    forget();
    return *this;
  }
  CountMemo& operator=(CountMemo&& other) noexcept {
    value_.store(other.take(), std::memory_order_relaxed);
    return *this;
  }
  ~CountMemo() = default;
  bool operator==(const CountMemo&) const noexcept { return true; }

  [[nodiscard]] std::optional<std::uint64_t> get() const noexcept {
    const std::uint64_t value = value_.load(std::memory_order_relaxed);
    if (value == kEmpty) return std::nullopt;
    return value;
  }
  void keep(std::uint64_t count) const noexcept { value_.store(count, std::memory_order_relaxed); }
  void forget() noexcept { value_.store(kEmpty, std::memory_order_relaxed); }

 private:
  static constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t take() noexcept { return value_.exchange(kEmpty, std::memory_order_relaxed); }

  mutable std::atomic<std::uint64_t> value_{kEmpty};
};

// A count that holds while the place it was worked out in keeps the stamp it
// had then (never 0). Readers holding one stamp may fill it at once on any
// number of threads, each finding the same count; the stamp cannot change
// while they read. Copies start empty, moves take it along, as CountMemo's.
class StampedCountMemo {
 public:
  StampedCountMemo() = default;
  StampedCountMemo(const StampedCountMemo&) noexcept {}
  StampedCountMemo(StampedCountMemo&& other) noexcept { take(other); }
  StampedCountMemo& operator=(const StampedCountMemo&) noexcept {
    forget();
    return *this;
  }
  StampedCountMemo& operator=(StampedCountMemo&& other) noexcept {
    take(other);
    return *this;
  }
  ~StampedCountMemo() = default;
  bool operator==(const StampedCountMemo&) const noexcept { return true; }

  // The count kept under `stamp`, if that is the stamp it was kept under.
  [[nodiscard]] std::optional<std::uint64_t> get(std::uint64_t stamp) const noexcept {
    if (stamp == 0 || stamp_.load(std::memory_order_acquire) != stamp) return std::nullopt;
    return count_.load(std::memory_order_relaxed);
  }
  void keep(std::uint64_t stamp, std::uint64_t count) const noexcept {
    count_.store(count, std::memory_order_relaxed);
    stamp_.store(stamp, std::memory_order_release);
  }
  void forget() noexcept { stamp_.store(0, std::memory_order_relaxed); }

 private:
  void take(StampedCountMemo& other) noexcept {
    count_.store(other.count_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    stamp_.store(other.stamp_.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
  }

  mutable std::atomic<std::uint64_t> stamp_{0};  // 0: empty
  mutable std::atomic<std::uint64_t> count_{0};
};

}  // namespace vorl::core::session
