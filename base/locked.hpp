// Values behind their own lock: the only way to reach the value is through a
// guard that holds the lock for as long as it lives.
#pragma once

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace vorl::base {

// Holds a lock and a pointer to the guarded value; movable, not copyable.
template <typename Value, typename Lock>
class LockGuard {
 public:
  LockGuard(Value& value, Lock lock) : value_(&value), lock_(std::move(lock)) {}

  Value* operator->() const { return value_; }
  Value& operator*() const { return *value_; }

 private:
  Value* value_;
  Lock lock_;
};

// A value behind an exclusive mutex. Thread-safe; keep guards short-lived and
// never take a second lock while holding one unless the order is fixed.
template <typename T>
class Locked {
 public:
  template <typename... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  [[nodiscard]] LockGuard<T, std::unique_lock<std::mutex>> lock() {
    return {value_, std::unique_lock(mutex_)};
  }
  [[nodiscard]] LockGuard<const T, std::unique_lock<std::mutex>> lock() const {
    return {value_, std::unique_lock(mutex_)};
  }
  // The guard when the lock is free at once; none while someone holds it.
  [[nodiscard]] std::optional<LockGuard<T, std::unique_lock<std::mutex>>> try_lock() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return LockGuard<T, std::unique_lock<std::mutex>>(value_, std::move(lock));
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

// A value behind a reader-writer lock: many readers or one writer.
template <typename T>
class SharedLocked {
 public:
  template <typename... Args>
  explicit SharedLocked(Args&&... args) : value_(std::forward<Args>(args)...) {}
  SharedLocked(const SharedLocked&) = delete;
  SharedLocked& operator=(const SharedLocked&) = delete;

  [[nodiscard]] LockGuard<const T, std::shared_lock<std::shared_mutex>> read() const {
    return {value_, std::shared_lock(mutex_)};
  }
  [[nodiscard]] LockGuard<T, std::unique_lock<std::shared_mutex>> write() {
    return {value_, std::unique_lock(mutex_)};
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_;
};

}  // namespace vorl::base
