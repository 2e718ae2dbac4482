// A bounded queue between threads: many senders that never block, receivers
// that wait for an item, the channel's close, a time-out or cancellation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <stop_token>

#include "base/cancel.hpp"

namespace vorl::base {

enum class SendStatus { Sent, Full, Closed };
enum class RecvError { Closed, TimedOut, Cancelled };

// Thread-safe; share it by reference or shared_ptr. After close() senders get
// Closed, receivers still get the items already queued, then Closed.
template <typename T>
class Channel {
 public:
  // A capacity of 0 is taken as 1.
  explicit Channel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Never blocks. On Full or Closed the item is dropped.
  [[nodiscard]] SendStatus try_send(T item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return SendStatus::Closed;
      if (items_.size() >= capacity_) return SendStatus::Full;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return SendStatus::Sent;
  }

  // Waits until an item arrives or the channel is closed and empty.
  [[nodiscard]] std::expected<T, RecvError> recv() { return wait({}, std::nullopt); }

  [[nodiscard]] std::expected<T, RecvError> recv(const CancelToken& cancel) {
    return wait(cancel.stop_token(), std::nullopt);
  }

  [[nodiscard]] std::expected<T, RecvError> recv_for(std::chrono::nanoseconds timeout) {
    return wait({}, deadline_after(timeout));
  }

  [[nodiscard]] std::expected<T, RecvError> recv_for(std::chrono::nanoseconds timeout,
                                                     const CancelToken& cancel) {
    return wait(cancel.stop_token(), deadline_after(timeout));
  }

  // Wakes every waiting receiver. Idempotent.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // Items queued and not yet taken.
  [[nodiscard]] std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

  [[nodiscard]] bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  using Clock = std::chrono::steady_clock;

  static Clock::time_point deadline_after(std::chrono::nanoseconds timeout) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
  }

  std::expected<T, RecvError> wait(std::stop_token stop,
                                   std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    auto has_news = [this] { return !items_.empty() || closed_; };
    if (deadline) {
      ready_.wait_until(lock, stop, *deadline, has_news);
    } else {
      ready_.wait(lock, stop, has_news);
    }
    // A queued item wins over cancellation and time-out alike.
    if (!items_.empty()) {
      T item = std::move(items_.front());
      items_.pop_front();
      return item;
    }
    if (closed_) return std::unexpected(RecvError::Closed);
    if (stop.stop_requested()) return std::unexpected(RecvError::Cancelled);
    return std::unexpected(RecvError::TimedOut);
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace vorl::base
