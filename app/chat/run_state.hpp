// The chat's run state: whether a chain of runs is active, which run is the
// current one (its generation, cancellation token and origin), the messages
// waiting for it, the holds of the session commands, and the four values the
// status poll reports. One lock for all of it, held only for a look or a
// change, never across a wait, so intake, stop, the poll and the runs never
// see half of a change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cancel.hpp"
#include "app/commands/arg_records.hpp"
#include "base/locked.hpp"

namespace vorl::app::chat {

// Where a chat message came from, and so where its answers go: the window,
// or a Feishu chat.
struct Origin {
  std::optional<std::string> feishu_chat_id;  // none: the window

  [[nodiscard]] static Origin window() { return {}; }
  [[nodiscard]] static Origin feishu(std::string chat_id) { return {std::move(chat_id)}; }
  // "feishu" or "gui", as the queue_process event names it.
  [[nodiscard]] std::string_view source() const { return feishu_chat_id ? "feishu" : "gui"; }
  bool operator==(const Origin&) const = default;
};

// A message waiting for the current run to end, with the images the window
// attached to it (a Feishu message has none).
struct QueuedMessage {
  std::string content;
  Origin origin;
  std::vector<commands::ImageInput> images = {};
  bool operator==(const QueuedMessage&) const = default;
};

// More than this many waiting messages are refused.
inline constexpr std::size_t kQueueLimit = 10;
inline constexpr const char* kQueueFull = "Message queue is full, please try again later";

// One claimed run as its writers name it.
struct RunTicket {
  std::uint64_t generation = 0;
  base::CancelToken token;
  Origin origin;
};

struct RunRecord {
  // Set by a claim, cleared only at the end of a chain (a run and the queued
  // runs after it), with an empty queue, after the end-of-run work.
  bool is_streaming = false;
  std::uint64_t generation = 0;            // of the run claimed last
  std::optional<base::CancelToken> token;  // the current run's; a stop takes it
  Origin origin;                           // of the current run
  std::deque<QueuedMessage> queue;         // oldest first
  // The window's messages a stop took from the queue, oldest first, until
  // the stopped run's end tells the page.
  std::vector<std::string> unsent;
  std::size_t holds = 0;                   // session commands holding the chat
  std::string current_operation = "Idle";  // "Idle", "Processing", "Streaming", "Tool: <name>"
  std::string status = "Ready";            // "Ready", "Active", "Error", "Stopped"
  std::string debug_info;                  // the latest progress text

  // Whether a new message must wait: a chain runs or a session command holds the chat.
  [[nodiscard]] bool busy() const { return is_streaming || holds > 0; }
  // Whether `run` is the current run and has not been stopped; writes of any
  // other run are dropped.
  [[nodiscard]] bool is_current(std::uint64_t run) const { return is_streaming && token && generation == run; }
  // Makes a new run the current one: new generation, fresh token, "Active".
  RunTicket claim(Origin run_origin);
  // The oldest waiting message, claimed as the next run; none with an empty queue.
  std::optional<std::pair<RunTicket, QueuedMessage>> claim_next();
};

using RunState = base::Locked<RunRecord>;

// The four values of the status poll. A stopped run still winding down
// reads as not streaming, as the stop left it.
struct RunStatus {
  bool is_streaming = false;
  std::string current_operation;
  std::string status;
  std::string debug_info;
};
[[nodiscard]] RunStatus status_of(const RunRecord& record);

// The writes of one run: each is made only while that run is the current
// one, so a stopped or superseded run never overwrites a newer state.
class RunWriter {
 public:
  RunWriter(std::shared_ptr<RunState> state, std::uint64_t generation)
      : state_(std::move(state)), generation_(generation) {}

  [[nodiscard]] std::uint64_t generation() const { return generation_; }
  [[nodiscard]] bool is_current() const { return state_->lock()->is_current(generation_); }
  // Runs `change` on the record under its lock when the run is current;
  // false when it was dropped.
  template <typename Change>
  bool update(Change&& change) const {
    auto record = state_->lock();
    if (!record->is_current(generation_)) return false;
    std::forward<Change>(change)(*record);
    return true;
  }
  bool operation(std::string text) const {
    return update([&](RunRecord& r) { r.current_operation = std::move(text); });
  }
  bool debug(std::string text) const {
    return update([&](RunRecord& r) { r.debug_info = std::move(text); });
  }
  [[nodiscard]] RunState& state() const { return *state_; }
  [[nodiscard]] const std::shared_ptr<RunState>& shared() const { return state_; }

 private:
  std::shared_ptr<RunState> state_;
  std::uint64_t generation_;
};

}  // namespace vorl::app::chat
