// The event fan-out and its log lines.
#include "agent/event_stream.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/internal/log.hpp"

namespace vorl::agent {
namespace {

// Copies each pushed event into one bounded channel per subscriber and drops the subscribers that
// cannot take it. Copies of a stream share one Shared block, whose mutex guards the subscriber
// list: subscribe appends a channel, and push rebuilds the list from the channels that accepted
// the event. A subscription co-owns its channel, so buffered events outlive the stream. Either end
// may close the channel.
std::atomic<std::uint64_t> g_next_stream_id{0};

// Called only for a status other than Sent; whatever is not Full reads as closed.
std::string failure_text(base::SendStatus status) {
  return status == base::SendStatus::Full ? "Full(..)" : "Closed(..)";
}

std::string index_text(const std::optional<std::size_t>& index) {
  return index ? "Some(" + std::to_string(*index) + ")" : std::string("None");
}

}  // namespace

struct EventStream::Shared {
  std::uint64_t id = 0;
  std::mutex mutex;
  std::vector<std::shared_ptr<base::Channel<AgentEvent>>> subscribers;

  // Needs no lock: the last handle is gone, so no push or subscribe can still be running.
  ~Shared() {
    for (auto& channel : subscribers) channel->close();
  }
};

EventSubscription::~EventSubscription() {
  // A moved-from subscription holds no channel, hence the test.
  if (channel_) channel_->close();
}

std::expected<AgentEvent, base::RecvError> EventSubscription::recv() { return channel_->recv(); }

std::expected<AgentEvent, base::RecvError> EventSubscription::recv(
    const base::CancelToken& cancel) {
  return channel_->recv(cancel);
}

std::expected<AgentEvent, base::RecvError> EventSubscription::recv_for(
    std::chrono::nanoseconds timeout) {
  return channel_->recv_for(timeout);
}

EventStream::EventStream() : shared_(std::make_shared<Shared>()) {
  shared_->id = g_next_stream_id.fetch_add(1);
}

std::uint64_t EventStream::id() const { return shared_->id; }

EventSubscription EventStream::subscribe() const {
  auto channel = std::make_shared<base::Channel<AgentEvent>>(kEventStreamCapacity);
  std::lock_guard lock(shared_->mutex);
  shared_->subscribers.push_back(channel);
  internal::agent_log()->info("[EventStream#{}] subscriber[{}] added, total={}", shared_->id,
                              shared_->subscribers.size() - 1, shared_->subscribers.size());
  return EventSubscription(std::move(channel));
}

void EventStream::push(AgentEvent event) const {
  auto log = internal::agent_log();
  const std::uint64_t id = shared_->id;
  log->info("[EventStream#{}] push() called", id);
  // Held for the whole fan-out, so concurrent pushes reach all subscribers in the same order and a
  // new subscriber gets an event entirely or not at all.
  std::lock_guard lock(shared_->mutex);
  auto& subscribers = shared_->subscribers;
  const std::size_t before = subscribers.size();
  log->info("[EventStream#{}] broadcast to {} subscribers", id, before);
  std::vector<std::shared_ptr<base::Channel<AgentEvent>>> kept;
  kept.reserve(before);
  std::optional<std::size_t> failed_index;
  for (std::size_t i = 0; i < before; ++i) {
    auto& channel = subscribers[i];
    const bool closed = channel->is_closed();
    // A channel that closes just after the is_closed test still lands in the failure branch, which
    // takes every status but Sent.
    const base::SendStatus status = closed ? base::SendStatus::Closed : channel->try_send(event);
    if (status == base::SendStatus::Sent) {
      // Leaves a null pointer in the old list, which is replaced before the lock is released.
      kept.push_back(std::move(channel));
      continue;
    }
    // Each failure overwrites the last, so failures at 0 and 2 are reported as Some(2).
    failed_index = i;
    log->warn("[EventStream#{}] try_send failed for subscriber[{}], is_closed={}, error={}", id, i,
              status == base::SendStatus::Closed, failure_text(status));
    // The receiver still reads what its channel holds, then the end.
    channel->close();
  }
  subscribers = std::move(kept);
  if (subscribers.size() != before) {
    log->warn("[EventStream#{}] subscribers changed: {} -> {}, failed_index={}", id, before,
              subscribers.size(), index_text(failed_index));
  }
  log->info("[EventStream#{}] broadcast done, remaining subscribers: {}", id, subscribers.size());
  log->info("[EventStream#{}] push() done", id);
}

}  // namespace vorl::agent
