// Fans agent events out to any number of subscribers, each reading in order
// from a bounded channel of its own. A push never waits: a subscriber whose
// channel is full or whose receiver is gone is dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>

#include "agent/agent_event.hpp"
#include "base/cancel.hpp"
#include "base/channel.hpp"

namespace vorl::agent {

inline constexpr std::size_t kEventStreamCapacity = 4096;

// The receiving end of one subscription; releasing it closes the channel, so
// the next push drops the subscriber. Used by one thread at a time.
class EventSubscription {
 public:
  explicit EventSubscription(std::shared_ptr<base::Channel<AgentEvent>> channel)
      : channel_(std::move(channel)) {}
  ~EventSubscription();
  EventSubscription(EventSubscription&&) noexcept = default;
  EventSubscription& operator=(EventSubscription&&) noexcept = default;
  EventSubscription(const EventSubscription&) = delete;
  EventSubscription& operator=(const EventSubscription&) = delete;

  // The next event; Closed once the stream is gone (or this subscriber was
  // dropped) and every buffered event has been read.
  [[nodiscard]] std::expected<AgentEvent, base::RecvError> recv();
  [[nodiscard]] std::expected<AgentEvent, base::RecvError> recv(const base::CancelToken& cancel);
  [[nodiscard]] std::expected<AgentEvent, base::RecvError> recv_for(
      std::chrono::nanoseconds timeout);

 private:
  std::shared_ptr<base::Channel<AgentEvent>> channel_;
};

// A cheap handle: copies share one stream. Thread-safe. Releasing the last
// handle closes every subscriber's channel.
class EventStream {
 public:
  // A stream with no subscribers and the next process-wide id (from 0).
  EventStream();

  [[nodiscard]] std::uint64_t id() const;
  [[nodiscard]] EventSubscription subscribe() const;
  // A copy of `event` to every subscriber, in one atomic fan-out.
  void push(AgentEvent event) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vorl::agent
