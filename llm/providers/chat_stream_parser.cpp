// The chat-completions reply parser.
#include "llm/providers/chat_stream_parser.hpp"

#include "base/json/value.hpp"
#include "llm/providers/service_error.hpp"
#include "llm/providers/surrogate_halves.hpp"

namespace vorl::llm::providers {
namespace {

constexpr std::string_view kChatPrefix = "[OPENAI_COMPAT]";
constexpr auto kToolCallTimeout = std::chrono::seconds(300);

bool holds_choices(const JsonValue& chunk) {
  if (!chunk.is_object()) return false;
  auto choices = chunk.find("choices");
  return choices != chunk.end() && choices->is_array() && !choices->empty();
}

}  // namespace

ChatStreamParser::ChatStreamParser(std::unique_ptr<ChunkSource> body, ReplyModel model,
                                   std::optional<base::CancelToken> cancel)
    : SseReplyParser(std::move(body), std::move(model), std::move(cancel), kOpenAiCompatLogTarget,
                     kChatPrefix),
      tool_calls_(ToolLog{}) {}

void ChatStreamParser::prepared() {
  tool_calls_ = ChatToolCalls(log_);
  last_argument_time_ = std::chrono::steady_clock::now();
  argument_seen_ = false;
  content_unread_ = false;
  argument_halves_.clear();
}

void ChatStreamParser::take_chunk(const std::string& chunk) {
  auto decoded = lines_.feed(chunk);
  auto& log = log_.log;
  if (!decoded.partial) {
    log->debug("{} Raw chunk ({} bytes): '{}'", kChatPrefix, chunk.size(), decoded.text);
  } else if (!decoded.text.empty()) {
    // The plain variant writes the decodable part at debug, the other at trace.
    if (plain()) {
      log->debug("{} Raw chunk ({} bytes): '{}'", kChatPrefix, chunk.size(), decoded.text);
    } else if (log_.trace) {
      log->trace("{} Raw chunk ({} bytes): '{}'", kChatPrefix, chunk.size(), decoded.text);
    }
  }
  while (reading()) {
    auto line = lines_.next_line();
    if (!line) break;
    handle_line(*line);
  }
}

void ChatStreamParser::handle_line(std::string_view line) {
  auto payload = sse_data_payload(line);
  if (!payload) return;
  auto& log = log_.log;
  if (*payload == "[DONE]") {
    reply_end_seen_ = true;
    if (plain() && log_.verbose) log->info("{} Received [DONE]", kChatPrefix);
    return;
  }
  if (log_.verbose) log->debug("{} SSE line: '{}'", kChatPrefix, *payload);
  std::string marked;
  const std::string_view readable = readable_payload(*payload, marked);
  auto chunk = parse_openai_chunk_json(readable);
  if (chunk) {
    if (log_.verbose) log->debug("{} JSON parsed successfully", kChatPrefix);
    // An error payload reads as a chunk with nothing in it.
    if (chunk->choices.empty() && !chunk->usage) {
      if (auto error = service_error_message(readable)) return end_with_service_error(without_marks(*error));
    }
    return handle_chunk(*chunk);
  }
  if (plain()) {
    log->warn("{} JSON parse error: {}, data='{}'", kChatPrefix, chunk.error().to_string(), *payload);
  } else {
    log->warn("JSON parse error: {}, data='{}'", chunk.error().to_string(), *payload);
  }
  auto value = base::json::parse_json_value(readable);
  if (!value) {
    log->error("{} Failed to parse as JSON value, data='{}'", kChatPrefix, *payload);
    log->error("{} This line will be skipped - potential tool call data lost!", kChatPrefix);
    return;
  }
  if (auto error = service_error_message(*value)) return end_with_service_error(without_marks(*error));
  OpenAiStreamResponse rebuilt = openai_chunk_from_value(*value);
  log->warn("{} Extracted {} choices from partial JSON, data='{}'", kChatPrefix, rebuilt.choices.size(),
            *payload);
  if (rebuilt.choices.empty() && holds_choices(*value)) {
    content_unread_ = true;
    log->warn("{} No choice of this chunk could be read, data='{}'", kChatPrefix, *payload);
  }
  handle_chunk(rebuilt);
}

void ChatStreamParser::handle_chunk(const OpenAiStreamResponse& chunk) {
  if (!chunk.choices.empty()) {
    const OpenAiChoice& choice = chunk.choices.front();
    const OpenAiDelta& delta = choice.delta;
    // Some services and local model servers name the thinking "reasoning".
    if (const auto& thinking = delta.reasoning_content ? delta.reasoning_content : delta.reasoning) {
      if (plain() && thinking_.empty()) log_.log->info("{} ThinkingStart sending", kChatPrefix);
      thinking_piece(*thinking);
    }
    if (delta.content) text_piece(*delta.content);
    if (delta.content_parts) {
      for (const OpenAiDeltaPart& part : *delta.content_parts) apply_delta_part(part);
    }
    if (delta.tool_calls) {
      for (const OpenAiToolCall& piece : *delta.tool_calls) apply_tool_piece(piece);
    }
    if (choice.finish_reason) apply_finish_reason(*choice.finish_reason);
  }
  if (chunk.usage) apply_usage(*chunk.usage);
}

void ChatStreamParser::apply_delta_part(const OpenAiDeltaPart& part) {
  if (part.type == "text") return text_piece(part.text);
  if (part.type == "thinking") return thinking_piece(part.text);
  content_unread_ = true;
  log_.log->warn("{} Content part of type '{}' passed over", kChatPrefix, without_marks(part.type));
}

// The piece's texts come from a marked payload: the arguments join the call's
// next piece, the rest stand alone.
void ChatStreamParser::apply_tool_piece(OpenAiToolCall piece) {
  if (piece.id) piece.id = without_marks(*piece.id);
  if (piece.function.name) piece.function.name = without_marks(*piece.function.name);
  piece.function.arguments = argument_halves_[piece.index].take(piece.function.arguments);
  if (tool_calls_.apply_delta(piece, message_, ready_)) {
    last_argument_time_ = std::chrono::steady_clock::now();
    argument_seen_ = true;
  }
}

void ChatStreamParser::flush_argument_halves() {
  for (auto& [index, halves] : argument_halves_) {
    if (!halves.holds_half()) continue;
    OpenAiToolCall rest;
    rest.index = index;
    rest.function.arguments = halves.flush();
    (void)tool_calls_.apply_delta(rest, message_, ready_);
  }
}

void ChatStreamParser::apply_finish_reason(const std::string& reason) {
  reply_end_seen_ = true;
  if (reason == "length") {
    message_.stop_reason = StopReason::Length;
  } else if (reason == "tool_calls") {
    if (tool_calls_.empty() || tool_calls_.complete()) message_.stop_reason = StopReason::ToolUse;
  } else {
    message_.stop_reason = StopReason::Stop;
  }
  if (plain()) force_tool_use_for_calls(tool_calls_.size());
}

void ChatStreamParser::apply_usage(const OpenAiUsage& usage) {
  usage_ = Usage{};
  usage_.input = usage.prompt_tokens;
  usage_.output = usage.completion_tokens;
  usage_.cache_read = usage.prompt_cache_hit_tokens != 0 ? usage.prompt_cache_hit_tokens
                                                         : usage.cached_tokens.value_or(0);
  complete_usage(usage_, model_.prices, CachedTokens::AmongInput);
}

void ChatStreamParser::check_tool_timeout() const {
  if (!argument_seen_) return;
  auto elapsed = std::chrono::steady_clock::now() - last_argument_time_;
  if (elapsed <= kToolCallTimeout) return;
  log_.log->error("{} Tool call timeout after {}s. Forcing processing of incomplete tool calls.",
                  kChatPrefix, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

void ChatStreamParser::body_ended() {
  check_tool_timeout();
  if (plain() && !thinking_.empty()) {
    log_.log->info("{} ThinkingEnd sending, content_len={}", kChatPrefix, thinking_.size());
  }
  close_thinking_and_text(std::nullopt);
  flush_argument_halves();
  if (content_unread_ && text_.empty() && thinking_.empty() && tool_calls_.empty()) {
    log_.log->warn("{} {}", kChatPrefix, kUnreadContentText);
    return end_with_error(StopReason::Error, std::string(kUnreadContentText));
  }
  tool_calls_.finish(message_, lines_.transcript_pieces(), stream_id_, ready_);
  if (ended_cut_short()) return;
  force_tool_use_from_reasoning(message_, log_);
  finish();
}

}  // namespace vorl::llm::providers
