// The frame handler: sorting frames, reading message events, the allow-list,
// and the choice between the queue and a new run.
#include "app/feishu/frame_handler.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "app/app_state.hpp"
#include "app/chat/intake.hpp"
#include "app/feishu/client.hpp"
#include "app/feishu/records.hpp"
#include "app/feishu/websocket_log.hpp"
#include "base/json/value.hpp"
#include "base/utf8.hpp"

namespace vorl::app::feishu {
namespace {

// Both preview limits shorten debug log lines only; parsing, display and forwarding use the whole
// text.
constexpr std::size_t kPayloadPreviewChars = 500;
constexpr std::size_t kTextPreviewChars = 50;
// Matched as a prefix, so a version suffix such as ".v1" or "_v1" does not matter.
// "im.message.reaction.created_v1" does not match, as it departs from the prefix after
// "im.message.re".
constexpr std::string_view kMessageEventPrefix = "im.message.receive";

// The first header whose key is exactly "type" decides, even if another follows. Without one the
// result is empty, which handle_frame treats like any other non-event type.
std::string frame_type(const Frame& frame) {
  for (const FrameHeader& header : frame.headers)
    if (header.key == "type") return header.value;
  return {};
}

HandledFrame answer(const Frame& frame, std::int32_t status, std::function<void()> follow_up = {}) {
  return HandledFrame{build_response_frame(frame, status), std::move(follow_up)};
}

// The closure owns both strings because it runs after the handler has returned, when the frame and
// the event they came from may be gone. The result of the send is dropped.
std::function<void()> reply_to_chat(std::string chat_id, std::string text) {
  return [chat_id = std::move(chat_id), text = std::move(text)] { (void)send_text_message(chat_id, text); };
}

// Looks only at objects directly in the array and joins their texts without a separator:
// [{"text":"a"},{"x":1},{"text":"b"},7] gives "ab", while a nested array adds nothing.
std::string texts_of_content_array(const nlohmann::json& items) {
  std::string joined;
  for (const nlohmann::json& item : items) {
    if (!item.is_object()) continue;
    const auto text = item.find("text");
    if (text != item.end() && text->is_string()) joined += text->get_ref<const std::string&>();
  }
  return joined;
}

}  // namespace

// A string under "text" wins even when it is empty, and handle_message then discards the message.
// A "text" of another type is passed over: {"text":5} has no "content" array either, so the raw
// JSON comes back.
std::string extract_message_text(std::string_view content) {
  if (content.empty()) return {};
  auto value = base::json::parse_json_value(content);
  // Text that is not JSON, or JSON that is not an object, counts as the words themselves; a JSON
  // string therefore keeps its quotes.
  if (!value || !value->is_object()) return std::string(content);
  if (const auto text = value->find("text"); text != value->end() && text->is_string()) {
    return text->get<std::string>();
  }
  if (const auto items = value->find("content"); items != value->end() && items->is_array()) {
    std::string joined = texts_of_content_array(*items);
    // An array that yields no text falls through to the raw content, so the message is not lost as
    // empty.
    if (!joined.empty()) return joined;
  }
  return std::string(content);
}

// Since this can last as long as a whole run, it must not be called on the connection's loop. A
// failure ends in the log; the chat is not told.
void forward_to_agent(const AppHandle& app, std::string text, std::string chat_id) {
  auto sent = chat::send_message_to_agent(app, std::move(text), {}, chat::Origin::feishu(std::move(chat_id)));
  if (sent) {
    websocket_log()->info("Message forwarded to agent successfully");
  } else {
    websocket_log()->error("Failed to forward message to agent: {}", sent.error());
  }
}

FrameHandler::FrameHandler(AppHandle app, std::vector<std::string> allowed_senders, Clock clock)
    : app_(std::move(app)), allowed_senders_(std::move(allowed_senders)), clock_(std::move(clock)) {}

// Data frames leave here with a response of code 200 or 500, control and unknown frames with an
// empty HandledFrame. Only undecodable bytes give an error. The checks run from cheap to costly:
// method, type, payload, split set, event.
std::expected<HandledFrame, std::string> FrameHandler::handle_frame(std::string_view bytes) {
  const auto& log = websocket_log();
  log->info("Received WebSocket binary message: {} bytes", bytes.size());
  auto decoded = decode_frame(bytes);
  if (!decoded) {
    log->error("Failed to decode Protobuf frame: {}", decoded.error().text);
    return std::unexpected(fmt::format("Failed to decode Protobuf frame: {}", decoded.error().text));
  }
  const Frame& frame = *decoded;
  log->info("Frame: method={}, service={}, headers={}", frame.method, frame.service, frame.headers.size());
  const std::string type = frame_type(frame);
  log->info("Message type: {}", type);
  if (frame.method == kControlMethod) {
    log->debug("Received control message: type={}", type);
    return HandledFrame{};
  }
  if (frame.method != kDataMethod) {
    log->warn("Unknown frame method: {}", frame.method);
    return HandledFrame{};
  }
  // Runs on every data frame, before the type is checked, so non-event traffic also clears expired
  // sets. It must precede add: a part that arrives too late then opens a new set instead of
  // joining the old one.
  split_.drop_stale(clock_());
  if (type != "event") {
    log->debug("Ignoring non-event message: type={}", type);
    return answer(frame, 200);
  }
  if (!frame.payload) {
    log->error("Frame has no payload");
    return answer(frame, 500);
  }
  const auto part = split_part_of(frame);
  // A frame whose headers do not describe a part of a set is taken as a whole event.
  if (!part) return handle_event(frame, *frame.payload);
  auto added = split_.add(*part, *frame.payload, clock_());
  // Each part is acknowledged on its own. Only the part that completes the set goes on to
  // handle_event, so the code for the joined event travels in that part's answer.
  switch (added.state) {
    case SplitEvents::State::Waiting: return answer(frame, 200);
    case SplitEvents::State::Dropped: return answer(frame, 500);
    case SplitEvents::State::Complete: break;
  }
  log->info("Joined split Feishu event {} from {} parts", part->message_id, part->sum);
  return handle_event(frame, added.payload);
}

HandledFrame FrameHandler::handle_event(const Frame& frame, const std::string& payload) {
  const auto& log = websocket_log();
  // The codec checks its text fields for UTF-8 but accepts arbitrary bytes as payload, so the
  // payload is made valid here before it is logged and parsed.
  const std::string text = base::to_valid_utf8(payload);
  log->info("Event payload: {} bytes", text.size());
  log->debug("Event payload: {}", base::first_chars(text, kPayloadPreviewChars));
  auto event = read_feishu_event(text);
  if (!event) {
    log->error("Failed to parse event JSON: {}", event.error().to_string());
    return answer(frame, 500);
  }
  // A missing header or event type becomes "", fails the prefix test and is acknowledged with 200:
  // the payload "{}" takes this path.
  const std::string event_type = event->header ? event->header->event_type.value_or("") : "";
  log->info("Received Feishu event type: {}", event_type);
  if (!event_type.starts_with(kMessageEventPrefix)) {
    log->debug("Ignoring non-message event: {}", event_type);
    return answer(frame, 200);
  }
  // Unlike JSON that cannot be read, which gets 500, a message event without a body is
  // acknowledged with 200.
  if (!event->event) {
    log->error("Event body or message is missing");
    return answer(frame, 200);
  }
  return handle_message(frame, *event->event);
}

// An empty id is refused before the search, so an empty entry in the list cannot admit messages
// that name no sender.
bool FrameHandler::allowed(const std::string& sender_id) const {
  return !sender_id.empty() &&
         std::find(allowed_senders_.begin(), allowed_senders_.end(), sender_id) != allowed_senders_.end();
}

HandledFrame FrameHandler::handle_message(const Frame& frame, const EventBody& body) {
  const auto& log = websocket_log();
  const std::string sender_id = sender_id_of(body);
  const MessageContent message = body.message.value_or(MessageContent{});
  const std::string chat_id = message.chat_id.value_or("");
  // Comes before the content is read, shown or queued; of a refused message only the sender and
  // chat ids reach the log.
  if (!allowed(sender_id)) {
    log->info("Refused Feishu message from sender {} in chat {}", sender_id, chat_id);
    // insert reports true only for an id not yet in the set, so a sender gets the hint once per
    // handler and later messages are refused silently. A message without a sender id gets no hint,
    // as there is no id to pass on.
    if (sender_id.empty() || !told_senders_.insert(sender_id).second) return answer(frame, 200);
    return answer(frame, 200,
                  reply_to_chat(chat_id, fmt::format("Sender not allowed. Ask the owner to add this id to the "
                                                     "allowed senders: {}",
                                                     sender_id)));
  }
  const std::string content = message.content.value_or("");
  log->debug("Raw message content: {}", content);
  std::string text = extract_message_text(content);
  if (text.empty()) {
    log->warn("Parsed message content is empty");
    return answer(frame, 200);
  }
  const FeishuMessageEvent shown = message_event_of(body, text, std::chrono::system_clock::now());
  log->info("Feishu message {} from {} in {} chat {}: {} chars", shown.message_id, sender_id, shown.chat_type,
            chat_id, base::char_count(text));
  log->debug("Feishu message from {} in {}: {}", sender_id, shown.chat_type,
             base::first_chars(text, kTextPreviewChars));
  // Sent before the queue and the agent are consulted, so the frontend shows the message even when
  // the queue turns it down or no agent exists.
  app_.emit_text("feishu_message", feishu_message_event_to_json(shown));
  log->info("Emitted feishu_message event to frontend");

  // Queued here, on the loop, so messages keep their order; the reply to the
  // chat waits for the platform and so goes to the follow-up.
  const chat::QueueAnswer queued = chat::try_queue_message(text, chat::Origin::feishu(chat_id));
  // Queued and Full both finish here with a notice to the chat as follow-up. Only Idle goes on, to
  // be forwarded directly.
  switch (queued.attempt) {
    case chat::QueueAttempt::Full:
      log->info("Agent is busy, checking queue...");
      log->warn("Message queue is full, rejecting message");
      return answer(frame, 200, reply_to_chat(chat_id, std::string(kQueueFullReply)));
    case chat::QueueAttempt::Queued:
      log->info("Agent is busy, checking queue...");
      log->info("Feishu message queued, queue length: {}", queued.length);
      return answer(frame, 200, reply_to_chat(chat_id, std::string(kQueuedReply)));
    case chat::QueueAttempt::Idle: break;
  }
  // The lock is held only while the condition is evaluated. Without an agent the message has been
  // shown but is not forwarded, and the platform still gets 200.
  if (!*app_state().agent->lock()) {
    log->warn("Agent not initialized, cannot forward message");
    return answer(frame, 200);
  }
  log->info("Forwarding message to agent...");
  // The closure holds its own app handle, text and chat id because it runs later on another
  // thread, after this call has ended. text is moved from here, so nothing below may use it.
  return answer(frame, 200, [app = app_, text = std::move(text), chat_id] {
    forward_to_agent(app, text, chat_id);
  });
}

}  // namespace vorl::app::feishu
