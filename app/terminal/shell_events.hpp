// What the shell session hands out: the reply to an executed command, the
// events its output subscribers receive, and the one-shot reply slots its
// loop answers through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "base/channel.hpp"

namespace vorl::app::terminal {

struct ExecResult {
  std::string output;
  std::int32_t exit_code = 0;
  bool password_prompt = false;
  // When `output` was cut: how many bytes the command printed in all.
  std::size_t printed = 0;
  bool operator==(const ExecResult&) const = default;
};

struct ShellOutput {
  std::string text;
  bool operator==(const ShellOutput&) const = default;
};
struct ShellError {
  std::string text;
  bool operator==(const ShellError&) const = default;
};
struct ShellExit {
  std::int32_t code = 0;
  bool operator==(const ShellExit&) const = default;
};
using ShellOutputEvent = std::variant<ShellOutput, ShellError, ShellExit>;

// How a subscriber takes the output. A Paced one (the window's listener,
// which waits for the page to draw what it was given) has what it falls
// too far behind on skipped; a Free one gets everything. Neither is ever
// waited for.
enum class OutputReader { Free, Paced };

// A subscriber's queue: without a bound of its own.
using ShellOutputChannel = base::Channel<ShellOutputEvent>;
[[nodiscard]] inline std::shared_ptr<ShellOutputChannel> make_output_channel() {
  return std::make_shared<ShellOutputChannel>(std::numeric_limits<std::size_t>::max());
}

// The answering end of a one-shot reply. Dropping it unanswered closes the
// slot, which the waiting side sees as a lost reply.
template <typename T>
class ReplySlot {
 public:
  ReplySlot() = default;
  explicit ReplySlot(std::shared_ptr<base::Channel<T>> channel) : channel_(std::move(channel)) {}
  ReplySlot(ReplySlot&& other) noexcept = default;
  ReplySlot& operator=(ReplySlot&& other) noexcept {
    if (this != &other) {
      close();
      channel_ = std::move(other.channel_);
    }
    return *this;
  }
  ~ReplySlot() { close(); }

  [[nodiscard]] bool empty() const { return channel_ == nullptr; }
  // A receiver that is gone drops the answer silently.
  void answer(T value) {
    if (!channel_) return;
    [[maybe_unused]] const auto sent = channel_->try_send(std::move(value));
    close();
  }

 private:
  void close() {
    if (channel_) channel_->close();
    channel_.reset();
  }
  std::shared_ptr<base::Channel<T>> channel_;
};

template <typename T>
[[nodiscard]] std::pair<ReplySlot<T>, std::shared_ptr<base::Channel<T>>> make_reply() {
  auto channel = std::make_shared<base::Channel<T>>(1);
  return {ReplySlot<T>(channel), channel};
}

}  // namespace vorl::app::terminal
