// What the bridge does with each binary message of the long connection:
// decode the frame, answer every data frame, and turn a chat message from an
// allowed sender into a message for the agent. The handler never waits on
// the network or on a run: what needs either (a reply to the chat, the
// forward to the agent) comes back as follow-up work, which the loop hands
// to the task runner once the response is out.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "app/feishu/frame_codec.hpp"
#include "app/feishu/split_events.hpp"

namespace vorl::app::feishu {

struct EventBody;

inline constexpr std::string_view kQueuedReply = "正在处理中，请稍后...";
inline constexpr std::string_view kQueueFullReply = "消息队列已满，请稍后再试";

// The outcome of one data or control frame.
struct HandledFrame {
  std::optional<Frame> response;     // sent first
  std::function<void()> follow_up;   // then run on the task runner; may be empty
};

// One per connection, used from its loop only: it remembers the parts of
// split events and the refused senders already told.
class FrameHandler {
 public:
  using Clock = std::function<SteadyClock::time_point()>;

  FrameHandler(AppHandle app, std::vector<std::string> allowed_senders, Clock clock = SteadyClock::now);

  // An error text for bytes that are not a frame (nothing is sent).
  [[nodiscard]] std::expected<HandledFrame, std::string> handle_frame(std::string_view bytes);

 private:
  HandledFrame handle_event(const Frame& frame, const std::string& payload);
  HandledFrame handle_message(const Frame& frame, const EventBody& body);
  [[nodiscard]] bool allowed(const std::string& sender_id) const;

  AppHandle app_;
  std::vector<std::string> allowed_senders_;
  Clock clock_;
  SplitEvents split_;
  std::set<std::string> told_senders_;
};

// The words of a message's content: its "text" string, else the joined
// "text" strings of its "content" array, else the content unchanged.
[[nodiscard]] std::string extract_message_text(std::string_view content);

// Hands the text to the chat driver as a message from `chat_id`, and waits
// until it is queued or its run is over. The body of a follow-up task.
void forward_to_agent(const AppHandle& app, std::string text, std::string chat_id);

}  // namespace vorl::app::feishu
