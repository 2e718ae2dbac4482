// The chat-completions reply parser.
#include "llm/providers/chat_stream_parser.hpp"

#include <cstdlib>

#include "base/json/value.hpp"
#include "base/log.hpp"
#include "base/rfc3339.hpp"
#include "base/utf8.hpp"
#include "llm/records_json.hpp"
#include "llm/providers/uuid_v4.hpp"

namespace vorl::llm::providers {
namespace {

constexpr std::string_view kPrefix = "[OPENAI_COMPAT]";
constexpr auto kToolCallTimeout = std::chrono::seconds(300);

bool has_tool_call_block(const AssistantMessage& message) {
  for (const ContentBlock& block : message.content) {
    if (block.is<ContentBlock::ToolCall>()) return true;
  }
  return false;
}

}  // namespace

std::expected<std::optional<std::string>, base::http::Error> MemoryChunks::next_chunk() {
  if (next_ == chunks_.size()) return std::optional<std::string>();
  return std::move(chunks_[next_++]);
}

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

ChatStreamParser::ChatStreamParser(std::unique_ptr<ChunkSource> body, ReplyModel model,
                                   std::optional<base::CancelToken> cancel)
    : body_(std::move(body)), model_(std::move(model)), cancel_(std::move(cancel)),
      tool_calls_(ToolLog{}) {}

std::optional<StreamItem> ChatStreamParser::next() {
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
  // Done is the reply's last word: the dump goes now, even if the consumer
  // drops the stream without pulling again.
  if (item && item->is<StreamEvent::Done>()) tool_calls_.remove_dump();
  return item;
}

void ChatStreamParser::begin() {
  message_.role = Role::Assistant;
  message_.api = model_.api;
  message_.provider = model_.provider;
  message_.model = model_.id;
  message_.stop_reason = StopReason::Stop;
  message_.timestamp = base::utc_now();
  ready_.push_back(StreamEvent::Start{message_});
  phase_ = Phase::Preparing;
}

void ChatStreamParser::prepare() {
  stream_id_ = uuid_v4_text();
  log_ = ToolLog{base::log::get(kOpenAiCompatLogTarget), kPrefix,
                 env_switch_on("VORL_LLM_VERBOSE_LOG"), env_switch_on("VORL_LLM_TRACE_LOG")};
  tool_calls_ = ChatToolCalls(log_);
  last_argument_time_ = std::chrono::steady_clock::now();
  argument_seen_ = false;
  phase_ = Phase::Reading;
}

void ChatStreamParser::read_step() {
  if (cancel_ && cancel_->is_cancelled()) return cancel_end();
  auto chunk = body_->next_chunk();
  if (!chunk) {
    if (cancel_ && (chunk.error().kind == base::http::ErrorKind::Cancelled || cancel_->is_cancelled())) {
      return cancel_end();
    }
    return fail(chunk.error());
  }
  if (!*chunk) {
    check_tool_timeout();
    return normal_end();
  }
  take_chunk(**chunk);
}

void ChatStreamParser::take_chunk(const std::string& chunk) {
  auto decoded = lines_.feed(chunk);
  auto& log = log_.log;
  if (!decoded.partial) {
    log->debug("{} Raw chunk ({} bytes): '{}'", kPrefix, chunk.size(), decoded.text);
  } else if (!decoded.text.empty()) {
    // The plain variant writes the decodable part at debug, the other at trace.
    if (plain()) {
      log->debug("{} Raw chunk ({} bytes): '{}'", kPrefix, chunk.size(), decoded.text);
    } else if (log_.trace) {
      log->trace("{} Raw chunk ({} bytes): '{}'", kPrefix, chunk.size(), decoded.text);
    }
  }
  while (auto line = lines_.next_line()) handle_line(*line);
}

void ChatStreamParser::handle_line(std::string_view line) {
  auto payload = sse_data_payload(line);
  if (!payload) return;
  auto& log = log_.log;
  if (*payload == "[DONE]") {
    if (plain() && log_.verbose) log->info("{} Received [DONE]", kPrefix);
    return;
  }
  if (log_.verbose) log->debug("{} SSE line: '{}'", kPrefix, *payload);
  auto chunk = parse_openai_chunk_json(*payload);
  if (chunk) {
    if (log_.verbose) log->debug("{} JSON parsed successfully", kPrefix);
    return handle_chunk(*chunk);
  }
  if (plain()) {
    log->warn("{} JSON parse error: {}, data='{}'", kPrefix, chunk.error().to_string(), *payload);
  } else {
    log->warn("JSON parse error: {}, data='{}'", chunk.error().to_string(), *payload);
  }
  auto value = base::json::parse_json_value(*payload);
  if (!value) {
    log->error("{} Failed to parse as JSON value, data='{}'", kPrefix, *payload);
    log->error("{} This line will be skipped - potential tool call data lost!", kPrefix);
    return;
  }
  OpenAiStreamResponse rebuilt = openai_chunk_from_value(*value);
  log->warn("{} Extracted {} choices from partial JSON, data='{}'", kPrefix, rebuilt.choices.size(),
            *payload);
  handle_chunk(rebuilt);
}

void ChatStreamParser::handle_chunk(const OpenAiStreamResponse& chunk) {
  if (!chunk.choices.empty()) {
    const OpenAiChoice& choice = chunk.choices.front();
    const OpenAiDelta& delta = choice.delta;
    if (delta.reasoning_content) {
      if (reasoning_.empty()) {
        if (plain()) log_.log->info("{} ThinkingStart sending", kPrefix);
        ready_.push_back(StreamEvent::ThinkingStart{1});
      }
      reasoning_ += *delta.reasoning_content;
      ready_.push_back(StreamEvent::ThinkingDelta{1, *delta.reasoning_content, message_});
    }
    if (delta.content) {
      if (text_.empty() && reasoning_.empty()) ready_.push_back(StreamEvent::TextStart{0});
      text_ += *delta.content;
      ready_.push_back(StreamEvent::TextDelta{0, *delta.content, message_});
    }
    if (delta.tool_calls) {
      for (const OpenAiToolCall& piece : *delta.tool_calls) {
        if (tool_calls_.apply_delta(piece, message_, ready_)) {
          last_argument_time_ = std::chrono::steady_clock::now();
          argument_seen_ = true;
        }
      }
    }
    if (choice.finish_reason) apply_finish_reason(*choice.finish_reason);
  }
  if (chunk.usage) apply_usage(*chunk.usage);
}

void ChatStreamParser::apply_finish_reason(const std::string& reason) {
  if (reason == "length") {
    message_.stop_reason = StopReason::Length;
  } else if (reason == "tool_calls") {
    if (tool_calls_.empty() || tool_calls_.complete()) message_.stop_reason = StopReason::ToolUse;
  } else {
    message_.stop_reason = StopReason::Stop;
  }
  if (!plain() || message_.stop_reason == StopReason::ToolUse) return;
  bool has_block = has_tool_call_block(message_);
  if (tool_calls_.empty() && !has_block) return;
  log_.log->warn("{} stop_reason is {} but tool_call_buffers has {} items and content has ToolCall={}, forcing ToolUse",
                 kPrefix, display_name(message_.stop_reason), tool_calls_.size(), has_block);
  message_.stop_reason = StopReason::ToolUse;
}

void ChatStreamParser::apply_usage(const OpenAiUsage& usage) {
  usage_ = Usage{};
  usage_.input = usage.prompt_tokens;
  usage_.output = usage.completion_tokens;
  usage_.cache_read = usage.prompt_cache_hit_tokens;
  complete_usage(usage_, Cost{model_.input_price, model_.output_price, 0.0, 0.0, 0.0});
}

void ChatStreamParser::check_tool_timeout() const {
  if (!argument_seen_) return;
  auto elapsed = std::chrono::steady_clock::now() - last_argument_time_;
  if (elapsed <= kToolCallTimeout) return;
  log_.log->error("{} Tool call timeout after {}s. Forcing processing of incomplete tool calls.",
                  kPrefix, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

void ChatStreamParser::normal_end() {
  if (!reasoning_.empty()) {
    message_.content.push_back(ContentBlock::Thinking{reasoning_, std::nullopt});
    if (plain()) log_.log->info("{} ThinkingEnd sending, content_len={}", kPrefix, reasoning_.size());
    ready_.push_back(StreamEvent::ThinkingEnd{1, reasoning_, message_});
  }
  if (!text_.empty()) {
    message_.content.push_back(ContentBlock::Text{text_, std::nullopt});
    ready_.push_back(StreamEvent::TextEnd{0, text_, message_});
  }
  tool_calls_.finish(message_, lines_.transcript_pieces(), stream_id_, ready_);
  message_.usage = usage_;
  force_tool_use_from_reasoning(message_, log_);
  if (log_.log->should_log(spdlog::level::info)) {
    auto pretty = message_to_pretty_json(message_);
    log_.log->info("[LLM Response Complete]\n{}", pretty ? *pretty : std::string("<unprintable message>"));
  }
  ready_.push_back(StreamEvent::Done{message_.stop_reason, std::move(message_)});
  phase_ = Phase::Finished;
}

void ChatStreamParser::cancel_end() {
  check_tool_timeout();
  message_.stop_reason = StopReason::Aborted;
  message_.error_message = "Request was aborted";
  ready_.push_back(StreamEvent::Error{StopReason::Aborted, message_});
  phase_ = Phase::Finished;
}

void ChatStreamParser::fail(const base::http::Error& error) {
  // A failed read is not retried: the transport reports the same error again,
  // and a retry that saw the end would pass a truncated reply off as Done.
  if (plain()) log_.log->error("{} Chunk error: {}", kPrefix, error.message);
  ready_.push_back(std::unexpected(LlmError::http(error.message)));
  phase_ = Phase::Finished;
}

}  // namespace vorl::llm::providers
