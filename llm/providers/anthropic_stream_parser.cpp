// The Messages reply parser.
#include "llm/providers/anthropic_stream_parser.hpp"

#include "base/json/value.hpp"
#include "base/log.hpp"
#include "base/rfc3339.hpp"
#include "llm/providers/chat_tool_calls.hpp"
#include "llm/providers/uuid_v4.hpp"
#include "llm/usage.hpp"

namespace vorl::llm::providers {
namespace {

constexpr std::string_view kPrefix = "[ANTHROPIC_COMPAT]";

bool has_tool_call_block(const AssistantMessage& message) {
  for (const ContentBlock& block : message.content) {
    if (block.is<ContentBlock::ToolCall>()) return true;
  }
  return false;
}

// The service's own words from an error event's payload.
std::string service_error_text(std::string_view payload) {
  auto value = base::json::parse_json_value(payload);
  if (value && value->is_object()) {
    auto error = value->find("error");
    if (error != value->end() && error->is_object()) {
      for (const char* key : {"message", "type"}) {
        auto text = error->find(key);
        if (text != error->end() && text->is_string()) return text->get<std::string>();
      }
    }
  }
  return std::string(payload);
}

}  // namespace

AnthropicStreamParser::AnthropicStreamParser(std::unique_ptr<ChunkSource> body, ReplyModel model,
                                             std::optional<base::CancelToken> cancel)
    : body_(std::move(body)), model_(std::move(model)), cancel_(std::move(cancel)),
      tool_calls_(ToolLog{}) {}

std::optional<StreamItem> AnthropicStreamParser::next() {
  while (ready_.empty()) {
    switch (phase_) {
      case Phase::Created: begin(); break;
      case Phase::Reading: read_step(); break;
      case Phase::Finished: return std::nullopt;
    }
  }
  StreamItem item = std::move(ready_.front());
  ready_.pop_front();
  // Done is the reply's last word: the dump goes now, even if the consumer
  // drops the stream without pulling again.
  if (item && item->is<StreamEvent::Done>()) tool_calls_.remove_dump();
  return item;
}

void AnthropicStreamParser::begin() {
  message_.role = Role::Assistant;
  message_.api = model_.api;
  message_.provider = model_.provider;
  message_.model = model_.id;
  message_.stop_reason = StopReason::Stop;
  message_.timestamp = base::utc_now();
  ready_.push_back(StreamEvent::Start{message_});
  stream_id_ = uuid_v4_text();
  log_ = ToolLog{base::log::get(kAnthropicCompatLogTarget), kPrefix,
                 env_switch_on("VORL_LLM_VERBOSE_LOG"), env_switch_on("VORL_LLM_TRACE_LOG")};
  tool_calls_ = AnthropicToolCalls(log_);
  phase_ = Phase::Reading;
}

void AnthropicStreamParser::read_step() {
  if (cancel_ && cancel_->is_cancelled()) return cancel_end();
  auto chunk = body_->next_chunk();
  if (!chunk) {
    if (cancel_ && (chunk.error().kind == base::http::ErrorKind::Cancelled || cancel_->is_cancelled())) {
      return cancel_end();
    }
    return fail(chunk.error());
  }
  if (!*chunk) return normal_end();
  take_chunk(**chunk);
  if (phase_ == Phase::Reading) end_of_chunk();
}

void AnthropicStreamParser::take_chunk(const std::string& chunk) {
  auto decoded = lines_.feed(chunk);
  if (!decoded.text.empty()) {
    log_.log->debug("{} Raw chunk ({} bytes): '{}'", kPrefix, chunk.size(), decoded.text);
  }
  while (phase_ == Phase::Reading) {
    auto line = lines_.next_line();
    if (!line) break;
    handle_line(*line);
  }
}

void AnthropicStreamParser::handle_line(std::string_view line) {
  auto payload = sse_data_payload(line);
  if (!payload || payload->empty()) return;
  auto& log = log_.log;
  if (log_.verbose) log->debug("{} SSE data: '{}'", kPrefix, *payload);
  auto event = parse_anthropic_event_json(*payload);
  if (!event) {
    if (plain()) {
      log->warn("{} JSON parse error: {}, data='{}'", kPrefix, event.error().to_string(), *payload);
    } else {
      log->warn("JSON parse error: {}, data='{}'", event.error().to_string(), *payload);
    }
    log->warn("{} This line will be skipped - potential tool call data lost!", kPrefix);
    return;
  }
  if (log_.verbose) log->debug("{} JSON parsed successfully", kPrefix);
  handle_event(*event, *payload);
}

void AnthropicStreamParser::handle_event(const AnthropicStreamResponse& event,
                                         std::string_view payload) {
  if (event.type == "error") return service_error(payload);
  if (event.message) {
    for (const AnthropicContentBlock& block : event.message->content) {
      if (const auto* text = std::get_if<AnthropicContentBlock::Text>(&block.value)) {
        text_piece(text->text);
      }
    }
    if (event.message->usage) merge_usage(*event.message->usage);
  }
  if (event.delta && event.delta->type) handle_delta(*event.delta);
  if (event.type == "content_block_start" && event.content_block && event.content_block->name) {
    tool_calls_.open(event.content_block->id.value_or(""), *event.content_block->name, message_,
                     ready_);
  }
  if (event.usage) merge_usage(*event.usage);
  // message_delta carries the stop reason inside its delta.
  if (event.stop_reason) {
    apply_stop_reason(*event.stop_reason);
  } else if (event.delta && event.delta->stop_reason) {
    apply_stop_reason(*event.delta->stop_reason);
  }
}

void AnthropicStreamParser::handle_delta(const AnthropicDelta& delta) {
  const std::string& type = *delta.type;
  if (type == "text_delta" || type == "thinking_delta" || type == "content_block_delta") {
    if (delta.text) text_piece(*delta.text);
    if (delta.thinking) thinking_piece(*delta.thinking);
    if (delta.partial_json) tool_calls_.append(*delta.partial_json, !plain(), message_, ready_);
  } else if (type == "input_json_delta") {
    if (delta.partial_json) tool_calls_.append(*delta.partial_json, !plain(), message_, ready_);
  } else if (type == "content_block_stop") {
    tool_calls_.close_current();
  } else if (type == "content_block_start" && delta.name) {
    tool_calls_.open("", *delta.name, message_, ready_);
  }
}

void AnthropicStreamParser::text_piece(const std::string& piece) {
  if (text_.empty() && thinking_.empty()) ready_.push_back(StreamEvent::TextStart{0});
  text_ += piece;
  ready_.push_back(StreamEvent::TextDelta{0, piece, message_});
}

void AnthropicStreamParser::thinking_piece(const std::string& piece) {
  if (thinking_.empty()) ready_.push_back(StreamEvent::ThinkingStart{1});
  thinking_ += piece;
  ready_.push_back(StreamEvent::ThinkingDelta{1, piece, message_});
}

// message_start brings the input and cache counts, message_delta the output
// count; a count an event leaves at zero keeps what came before.
void AnthropicStreamParser::merge_usage(const AnthropicUsage& usage) {
  auto take = [](std::uint32_t& held, std::uint32_t seen) {
    if (seen != 0) held = seen;
  };
  take(usage_.input, usage.input_tokens);
  take(usage_.output, usage.output_tokens);
  take(usage_.cache_read, usage.cache_read_input_tokens);
  take(usage_.cache_write, usage.cache_creation_input_tokens);
}

void AnthropicStreamParser::apply_stop_reason(const std::string& reason) {
  service_said_tool_use_ = reason == "tool_use";
  if (reason == "max_tokens") {
    message_.stop_reason = StopReason::Length;
  } else if (reason == "tool_use") {
    if (tool_calls_.empty() || tool_calls_.complete()) message_.stop_reason = StopReason::ToolUse;
  } else {
    message_.stop_reason = StopReason::Stop;
  }
}

// A max_tokens stop keeps its Length: the call it cut off is not a call.
void AnthropicStreamParser::end_of_chunk() {
  if (plain() || message_.stop_reason == StopReason::ToolUse ||
      message_.stop_reason == StopReason::Length) {
    return;
  }
  bool has_block = has_tool_call_block(message_);
  if (tool_calls_.empty() && !has_block) return;
  log_.log->warn("{} stop_reason is {} but tool_call_buffers has {} items and content has ToolCall={}, forcing ToolUse",
                 kPrefix, display_name(message_.stop_reason), tool_calls_.size(), has_block);
  message_.stop_reason = StopReason::ToolUse;
}

void AnthropicStreamParser::normal_end() {
  tool_calls_.write_dump(lines_.transcript_pieces(), stream_id_);
  if (!thinking_.empty()) {
    message_.content.push_back(ContentBlock::Thinking{thinking_, std::nullopt});
    ready_.push_back(StreamEvent::ThinkingEnd{1, thinking_, message_});
  }
  if (!text_.empty()) {
    message_.content.push_back(ContentBlock::Text{text_, std::nullopt});
    ready_.push_back(StreamEvent::TextEnd{0, text_, message_});
  }
  tool_calls_.finish(message_, message_.stop_reason == StopReason::Length, ready_);
  // Calls still unfinished when "tool_use" came have been repaired by now; the
  // service asked for them to run.
  if (service_said_tool_use_ && has_tool_call_block(message_)) message_.stop_reason = StopReason::ToolUse;
  complete_usage(usage_, Cost{model_.input_price, model_.output_price, 0.0, 0.0, 0.0});
  message_.usage = usage_;
  if (!plain()) force_tool_use_from_reasoning(message_, log_);
  if (log_.log->should_log(spdlog::level::info)) {
    auto pretty = message_to_pretty_json(message_);
    log_.log->info("[LLM Response Complete]\n{}", pretty ? *pretty : std::string("<unprintable message>"));
  }
  ready_.push_back(StreamEvent::Done{message_.stop_reason, std::move(message_)});
  phase_ = Phase::Finished;
}

void AnthropicStreamParser::cancel_end() {
  message_.stop_reason = StopReason::Aborted;
  message_.error_message = "Request was aborted";
  ready_.push_back(StreamEvent::Error{StopReason::Aborted, message_});
  phase_ = Phase::Finished;
}

void AnthropicStreamParser::service_error(std::string_view payload) {
  std::string text = service_error_text(payload);
  log_.log->error("{} Stream error event: {}", kPrefix, text);
  message_.stop_reason = StopReason::Error;
  message_.error_message = std::move(text);
  ready_.push_back(StreamEvent::Error{StopReason::Error, message_});
  phase_ = Phase::Finished;
}

void AnthropicStreamParser::fail(const base::http::Error& error) {
  // A failed read is not retried: the transport reports the same error again,
  // and a retry that saw the end would pass a truncated reply off as Done.
  if (plain()) log_.log->error("{} Chunk error: {}", kPrefix, error.message);
  ready_.push_back(std::unexpected(LlmError::http(error.message)));
  phase_ = Phase::Finished;
}

}  // namespace vorl::llm::providers
