// Fan-out of the shell's output.
#include "app/terminal/output_hub.hpp"

#include <algorithm>

#include "app/terminal/session_log.hpp"

namespace vorl::app::terminal {

// Making the channel needs no lock. Copying the start-up output and joining the list share one, so
// a concurrent broadcast falls wholly before or after both.
std::shared_ptr<ShellOutputChannel> OutputHub::subscribe(OutputReader reader) {
  session_logger()->info("subscribe_output: creating subscription");
  auto channel = make_output_channel();
  std::lock_guard lock(mutex_);
  session_logger()->info("subscribe_output: initial_output len = {}", start_up_.bytes());
  if (start_up_.bytes() > 0) {
    session_logger()->info("subscribe_output: sending initial output");
    [[maybe_unused]] const auto sent =
        channel->try_send(ShellOutput{start_up_.shown()});
  }
  subscribers_.push_back({channel, reader, std::nullopt, {}});
  session_logger()->info("subscribe_output: subscriber added");
  return channel;
}

void OutputHub::broadcast(ShellOutputEvent event, bool startup) {
  std::lock_guard lock(mutex_);
  const auto* output = std::get_if<ShellOutput>(&event);
  if (startup && output) start_up_.add(output->text);
  // Held only here, the receiver is gone.
  std::erase_if(subscribers_, [](const Subscriber& each) { return each.channel.use_count() == 1; });
  if (output) {
    for (Subscriber& each : subscribers_) {
      // Counted before this piece is queued: with two pieces waiting, the third is the first one
      // held. A subscriber already skipping is passed over, since a restart would discard what it
      // has gathered.
      if (each.reader == OutputReader::Paced && !each.skipped && each.channel->size() >= kPacedQueuedPieces) {
        start_skipping(each, std::chrono::steady_clock::now());
      }
    }
    // Fed only after new skips have begun, because a skip must start from the parser state and
    // line position before this piece, which the loop below then adds to it.
    stream_.feed(output->text);
    if (!output->text.empty()) at_line_start_ = output->text.back() == '\n';
    last_output_ = std::chrono::steady_clock::now();
  }
  for (auto it = subscribers_.begin(); it != subscribers_.end();) {
    if (it->skipped && output) {
      it->skipped->add(output->text);
      release_when_caught_up(*it);
      ++it;
      continue;
    }
    // The end of the stream waits for no queue.
    if (it->skipped) release_now(*it);
    if (it->channel->try_send(event) == base::SendStatus::Closed) {
      it = subscribers_.erase(it);
    } else {
      ++it;
    }
  }
}

void OutputHub::release_when_caught_up(Subscriber& subscriber) {
  if (subscriber.channel->size() > 0 ||
      std::chrono::steady_clock::now() - subscriber.skipping_since < kSkippedAtLeast) {
    return;
  }
  release_now(subscriber);
  // While the output goes on, the subscriber stays behind it: one screen a
  // frame at most, until the output pauses for a frame.
  const auto now = std::chrono::steady_clock::now();
  // Output 5 ms ago starts a new, empty skip; after 20 ms of quiet the subscriber gets pieces
  // directly again.
  if (now - last_output_ < kSkippedAtLeast) start_skipping(subscriber, now);
}

// Needs `skipped` to be set. A skip that gathered nothing sends nothing and just ends.
void OutputHub::release_now(Subscriber& subscriber) {
  if (subscriber.skipped->bytes() > 0) {
    session_logger()->debug("output skipped for a subscriber: {} bytes", subscriber.skipped->bytes());
    [[maybe_unused]] const auto sent =
        subscriber.channel->try_send(ShellOutput{subscriber.skipped->shown()});
  }
  subscriber.skipped.reset();
}

void OutputHub::start_skipping(Subscriber& subscriber, std::chrono::steady_clock::time_point now) {
  // With the default 25 rows this keeps 5025.
  subscriber.skipped.emplace(stream_, kPageScrollback + rows_, !at_line_start_);
  subscriber.skipping_since = now;
}

std::string OutputHub::cut_backlog(std::string_view backlog, std::uint16_t rows) {
  std::lock_guard lock(mutex_);
  for (Subscriber& each : subscribers_) {
    if (each.skipped) each.skipped->keep_only(rows);
  }
  // The backlog is not fed to `stream_` here; broadcasting the returned text does that.
  SkippedOutput cut(stream_, rows, !at_line_start_);
  cut.add(backlog);
  return cut.shown();
}

// Broadcasts also release, but only when output comes; without this call the last held rows of a
// burst would wait for the next event.
void OutputHub::release_skipped() {
  std::lock_guard lock(mutex_);
  for (Subscriber& each : subscribers_) {
    if (each.skipped) release_when_caught_up(each);
  }
}

bool OutputHub::skipping() const {
  std::lock_guard lock(mutex_);
  // True also for a skip that has gathered nothing yet.
  return std::ranges::any_of(subscribers_, [](const Subscriber& each) { return each.skipped.has_value(); });
}

void OutputHub::set_rows(std::uint16_t rows) {
  std::lock_guard lock(mutex_);
  // Skips already under way keep the row count they began with.
  rows_ = rows;
}

// Output still held is dropped here, so the exit event must be broadcast first to release it.
void OutputHub::close_all() {
  std::lock_guard lock(mutex_);
  for (const Subscriber& each : subscribers_) each.channel->close();
  subscribers_.clear();
}

}  // namespace vorl::app::terminal
