// The protocol-neutral half of the stream parsers.
#include "llm/providers/sse_reply_parser.hpp"

#include <cstdlib>

#include "base/json/value.hpp"
#include "base/log.hpp"
#include "base/rfc3339.hpp"
#include "base/utf8.hpp"
#include "llm/providers/service_error.hpp"
#include "llm/providers/uuid_v4.hpp"
#include "llm/records_json.hpp"

namespace vorl::llm::providers {

// Runs a reply as a pull-driven state machine. A pull returns a queued item, or steps through the
// phases until one is queued: Start first, then the switches and log, then body chunks. Fed bytes
// become lines, then payloads, which the protocol's parser turns into text, thinking and an ending
// through the helpers here. An ending queues its item and sets Finished, which stops further
// reading while items already queued still go out in order.
std::expected<std::optional<std::string>, base::http::Error> MemoryChunks::next_chunk() {
  if (next_ == chunks_.size()) return std::optional<std::string>();
  return std::move(chunks_[next_++]);
}

// An unset variable or a text of another length is false, so "TRUE" and "True" switch on while "1"
// and "true " do not.
bool env_switch_on(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return false;
  std::string_view text(value);
  if (text.size() != 4 || !base::is_valid_utf8(text)) return false;
  constexpr std::string_view kTrue = "true";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kTrue[i]) return false;
  }
  return true;
}

std::optional<std::string> message_to_pretty_json(const AssistantMessage& message) {
  return assistant_message_to_json(message, base::json::Style::Pretty);
}

SseReplyParser::SseReplyParser(std::unique_ptr<ChunkSource> body, ReplyModel model,
                               std::optional<base::CancelToken> cancel,
                               std::string_view log_target, std::string_view prefix)
    : model_(std::move(model)), body_(std::move(body)), cancel_(std::move(cancel)),
      log_target_(log_target), prefix_(prefix) {}

std::optional<StreamItem> SseReplyParser::next() {
  // A chunk may queue nothing, for instance half a line, so one pull can read several chunks. The
  // end is reported once the queue is empty as well as the phase Finished.
  while (ready_.empty()) {
    switch (phase_) {
      case Phase::Created: begin(); break;
      case Phase::Preparing: prepare(); break;
      case Phase::Reading: read_step(); break;
      case Phase::Finished: return std::nullopt;
    }
  }
  StreamItem item = std::move(ready_.front());
  ready_.pop_front();
  // An item can hold an LlmError instead of an event, so that is ruled out before asking which
  // event it is.
  if (item && item->is<StreamEvent::Done>()) remove_dump();
  return item;
}

void SseReplyParser::begin() {
  message_.role = Role::Assistant;
  message_.api = model_.api;
  message_.provider = model_.provider;
  message_.model = model_.id;
  // This reason stands in Done unless something changes it before finish().
  message_.stop_reason = StopReason::Stop;
  message_.timestamp = base::utc_now();
  ready_.push_back(StreamEvent::Start{message_});
  phase_ = Phase::Preparing;
}

void SseReplyParser::prepare() {
  stream_id_ = uuid_v4_text();
  log_ = ToolLog{base::log::get(log_target_), prefix_, env_switch_on("VORL_LLM_VERBOSE_LOG"),
                 env_switch_on("VORL_LLM_TRACE_LOG")};
  // Set before the hook runs, so that an ending queued by prepared() would not be overwritten and
  // read past.
  phase_ = Phase::Reading;
  prepared();
}

void SseReplyParser::read_step() {
  if (cancel_ && cancel_->is_cancelled()) {
    before_cancel_end();
    return end_with_error(StopReason::Aborted, "Request was aborted");
  }
  auto chunk = body_->next_chunk();
  if (!chunk) {
    // A cancel during a read can surface as some other transport error, so the token is asked
    // again. Without a token even a Cancelled error goes to fail().
    if (cancel_ && (chunk.error().kind == base::http::ErrorKind::Cancelled || cancel_->is_cancelled())) {
      before_cancel_end();
      return end_with_error(StopReason::Aborted, "Request was aborted");
    }
    return fail(chunk.error());
  }
  // The outer result holds the error and the inner optional the end of the body, so the two lead
  // to different endings.
  if (!*chunk) return body_ended();
  take_chunk(**chunk);
}

void SseReplyParser::text_piece(const std::string& piece) {
  std::string ready = text_halves_.take(piece);
  // Nothing ready from a piece that had bytes means all of it is held back as a half. An empty
  // piece still passes and yields an empty delta.
  if (ready.empty() && !piece.empty()) return;
  push_text(std::move(ready));
}

void SseReplyParser::thinking_piece(const std::string& piece) {
  std::string ready = thinking_halves_.take(piece);
  if (ready.empty() && !piece.empty()) return;
  push_thinking(std::move(ready));
}

void SseReplyParser::push_text(std::string piece) {
  // Tested before the piece is added, or text_ would no longer be empty. Text that follows
  // thinking gets no TextStart: thinking "a" then text "b" yields ThinkingStart, ThinkingDelta,
  // TextDelta.
  if (text_.empty() && thinking_.empty()) ready_.push_back(StreamEvent::TextStart{0});
  text_ += piece;
  ready_.push_back(StreamEvent::TextDelta{0, std::move(piece), message_});
}

void SseReplyParser::push_thinking(std::string piece) {
  if (thinking_.empty()) ready_.push_back(StreamEvent::ThinkingStart{1});
  thinking_ += piece;
  ready_.push_back(StreamEvent::ThinkingDelta{1, std::move(piece), message_});
}

void SseReplyParser::close_thinking_and_text(std::optional<std::string> thinking_signature) {
  // Flushed first, since a leftover half adds a delta and may be all the text there is; the blocks
  // below must include it.
  if (auto rest = thinking_halves_.flush(); !rest.empty()) push_thinking(std::move(rest));
  if (auto rest = text_halves_.flush(); !rest.empty()) push_text(std::move(rest));
  if (!thinking_.empty()) {
    message_.content.push_back(ContentBlock::Thinking{thinking_, std::move(thinking_signature)});
    // The event numbers are fixed, 1 for thinking and 0 for text, and do not follow the order in
    // content, where Thinking goes first.
    ready_.push_back(StreamEvent::ThinkingEnd{1, thinking_, message_});
  }
  if (!text_.empty()) {
    message_.content.push_back(ContentBlock::Text{text_, std::nullopt});
    ready_.push_back(StreamEvent::TextEnd{0, text_, message_});
  }
}

void SseReplyParser::take_lines() {
  // Asked again for each line, because a payload may end the reply while later lines of the same
  // chunk are still buffered; those stay unread.
  while (reading()) {
    auto line = lines_.next_line();
    if (!line) break;
    if (auto payload = data_.take(*line)) take_payload(*payload);
  }
}

bool SseReplyParser::take_last_payload() {
  if (auto payload = data_.flush()) take_payload(*payload);
  // False means the last payload itself ended the reply, so closing it again would queue a second
  // ending.
  return reading();
}

void SseReplyParser::take_payload(const SsePayload& payload) {
  // If `{"a":` and `[1` were joined and do not read as one event, they are handled as two
  // payloads, the second only if the first did not end the reply.
  if (payload.lines == 1 || reads_as_event(payload.text)) return handle_payload(payload.text);
  for_each_payload_line(payload.text, [&](std::string_view line) {
    if (reading()) handle_payload(line);
  });
}

void SseReplyParser::finish() {
  message_.usage = usage_;
  if (log_.log->should_log(spdlog::level::info)) {
    auto pretty = message_to_pretty_json(message_);
    log_.log->info("[LLM Response Complete]\n{}", pretty ? *pretty : std::string("<unprintable message>"));
  }
  // The message is moved out here, so logging has to come before. Braced arguments are evaluated
  // left to right, so the stop reason is read first.
  ready_.push_back(StreamEvent::Done{message_.stop_reason, std::move(message_)});
  phase_ = Phase::Finished;
}

// Does not copy usage_ into the message; end_with_refusal does that itself beforehand.
void SseReplyParser::end_with_error(StopReason reason, std::string text) {
  message_.stop_reason = reason;
  message_.error_message = std::move(text);
  ready_.push_back(StreamEvent::Error{reason, message_});
  phase_ = Phase::Finished;
}

void SseReplyParser::end_with_service_error(std::string text) {
  log_.log->error("{} Stream error event: {}", log_.prefix, text);
  end_with_error(StopReason::Error, std::move(text));
}

void SseReplyParser::end_with_refusal(const std::optional<std::string>& explanation) {
  log_.log->warn("{} The model refused the request", log_.prefix);
  message_.usage = usage_;
  end_with_error(StopReason::Error, refusal_text(explanation));
}

// After a true answer the caller must not go on to finish(), or Done would follow the Error.
bool SseReplyParser::ended_cut_short() {
  if (reply_end_seen_) return false;
  log_.log->warn("{} Stream ended before the reply was complete", log_.prefix);
  end_with_error(StopReason::Error, std::string(kCutShortText));
  return true;
}

bool SseReplyParser::has_tool_call_block() const {
  for (const ContentBlock& block : message_.content) {
    if (block.is<ContentBlock::ToolCall>()) return true;
  }
  return false;
}

// Either sign of a call is enough: an empty buffer with a ToolCall block in content still changes
// the reason. Has to run before finish(), which hands the reason to Done.
void SseReplyParser::force_tool_use_for_calls(std::size_t buffered) {
  if (message_.stop_reason == StopReason::ToolUse) return;
  bool has_block = has_tool_call_block();
  if (buffered == 0 && !has_block) return;
  log_.log->warn("{} stop_reason is {} but tool_call_buffers has {} items and content has ToolCall={}, forcing ToolUse",
                 log_.prefix, display_name(message_.stop_reason), buffered, has_block);
  message_.stop_reason = StopReason::ToolUse;
}

void SseReplyParser::fail(const base::http::Error& error) {
  // A failed read is not retried: the transport reports the same error again,
  // and a retry that saw the end would pass a truncated reply off as Done.
  if (plain()) log_.log->error("{} Chunk error: {}", log_.prefix, error.message);
  // Queued as an error in place of an event, so unlike the Error endings it carries no partial
  // message.
  ready_.push_back(std::unexpected(LlmError::http(error.message)));
  phase_ = Phase::Finished;
}

}  // namespace vorl::llm::providers
