// A count worked out once from the record it sits beside and kept with it,
// for records that never change once written (a session entry's tokens).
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

}  // namespace vorl::core::session
