// The chat-completions reply parser.
#include "llm/providers/chat_stream_parser.hpp"

namespace vorl::llm::providers {
namespace {

// Turns the server-sent events of a chat-completions reply into message events. Bytes go through
// take_chunk to the line decoder, and each payload through handle_payload to handle_chunk, which
// shares out the first answer's thinking, text, refusal and tool pieces. prepared() resets the
// state for a reply. body_ended() then flushes what is still held back and picks one ending:
// refusal, unreadable content, cut reply or normal finish.
constexpr std::string_view kChatPrefix = "[OPENAI_COMPAT]";
constexpr auto kToolCallTimeout = std::chrono::seconds(300);

}  // namespace

// tool_calls_ starts on an empty ToolLog; prepared() builds it again on log_, so that has to run
// before the first tool piece.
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
  refusal_.clear();
  refusal_halves_ = HalvesJoiner();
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
  take_lines();
}

bool ChatStreamParser::reads_as_event(std::string_view payload) const {
  return read_openai_stream_chunk(payload).has_value();
}

void ChatStreamParser::handle_payload(std::string_view payload) {
  auto& log = log_.log;
  // The end mark is not JSON, so it has to be caught before the payload is parsed.
  if (payload == "[DONE]") {
    reply_end_seen_ = true;
    if (plain() && log_.verbose) log->info("{} Received [DONE]", kChatPrefix);
    return;
  }
  if (log_.verbose) log->debug("{} SSE line: '{}'", kChatPrefix, payload);
  auto read = read_openai_stream_chunk(payload);
  // Null when everything was read. Otherwise it points into read: at the error when nothing could
  // be used, or at the note on the part passed over when the rest could.
  const base::json::Error* passed_over = !read ? &read.error() : read->passed_over ? &*read->passed_over : nullptr;
  if (passed_over == nullptr) {
    if (log_.verbose) log->debug("{} JSON parsed successfully", kChatPrefix);
  } else if (plain()) {
    log->warn("{} JSON parse error: {}, data='{}'", kChatPrefix, passed_over->to_string(), payload);
  } else {
    log->warn("JSON parse error: {}, data='{}'", passed_over->to_string(), payload);
  }
  if (!read) {
    log->error("{} Failed to parse as JSON value, data='{}'", kChatPrefix, payload);
    log->error("{} This line will be skipped - potential tool call data lost!", kChatPrefix);
    return;
  }
  const OpenAiStreamResponse& chunk = read->chunk;
  // An error payload reads as a chunk with nothing in it, or as one that does not fit.
  if (read->service_error && (passed_over != nullptr || (chunk.choices.empty() && !chunk.usage))) {
    return end_with_service_error(*read->service_error);
  }
  if (passed_over != nullptr) {
    log->warn("{} Extracted {} choices from partial JSON, data='{}'", kChatPrefix, chunk.choices.size(), payload);
    // The service sent choices but none could be read. This is remembered so that body_ended() can
    // report it instead of finishing with an empty reply.
    if (chunk.choices.empty() && read->choices_sent != 0) {
      content_unread_ = true;
      log->warn("{} No choice of this chunk could be read, data='{}'", kChatPrefix, payload);
    }
  }
  handle_chunk(chunk);
}

// With several answers asked for (n > 1) each chunk carries one of them; the
// reply is the first.
const OpenAiChoice* ChatStreamParser::first_answer(const OpenAiStreamResponse& chunk) {
  for (const OpenAiChoice& choice : chunk.choices) {
    if (choice.index == 0) return &choice;
  }
  return nullptr;
}

void ChatStreamParser::handle_chunk(const OpenAiStreamResponse& chunk) {
  // Usage is applied outside this block, because the chunk that carries it may have no choices.
  if (const OpenAiChoice* answer = first_answer(chunk)) {
    const OpenAiChoice& choice = *answer;
    const OpenAiDelta& delta = choice.delta;
    // Some services and local model servers name the thinking "reasoning".
    if (const auto& thinking = delta.reasoning_content ? delta.reasoning_content : delta.reasoning) {
      if (plain() && thinking_.empty()) log_.log->info("{} ThinkingStart sending", kChatPrefix);
      thinking_piece(*thinking);
    }
    if (delta.content) text_piece(*delta.content);
    // A refusal is only collected here. It becomes the reply's ending in body_ended(), once its
    // last half has been flushed.
    if (delta.refusal) refusal_ += refusal_halves_.take(*delta.refusal);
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
  // A part of an unknown type is not an error by itself; the mark matters only if the whole reply
  // yields nothing readable.
  content_unread_ = true;
  log_.log->warn("{} Content part of type '{}' passed over", kChatPrefix, part.type);
}

// The arguments join the call's next piece.
void ChatStreamParser::apply_tool_piece(OpenAiToolCall piece) {
  // Halves are kept per call index, since pieces of several calls can arrive in turn and must not
  // be joined with each other.
  piece.function.arguments = argument_halves_[piece.index].take(piece.function.arguments);
  if (tool_calls_.apply_delta(piece, message_, ready_)) {
    last_argument_time_ = std::chrono::steady_clock::now();
    argument_seen_ = true;
  }
}

// Sends each half still waiting as a last piece that holds only an index and arguments. It must
// run before tool_calls_.finish(), which closes the calls.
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
    // With a call still incomplete the stop reason stays as it was; the reply is not declared
    // ready for tool use here.
    if (tool_calls_.empty() || tool_calls_.complete()) message_.stop_reason = StopReason::ToolUse;
  } else {
    // Every other reason, "content_filter" for example, ends up as a plain stop.
    message_.stop_reason = StopReason::Stop;
  }
  if (plain()) force_tool_use_for_calls(tool_calls_.size());
}

void ChatStreamParser::apply_usage(const OpenAiUsage& usage) {
  // Starts from zero, so a later usage chunk replaces the earlier figures and does not add to
  // them.
  usage_ = Usage{};
  usage_.input = usage.prompt_tokens;
  usage_.output = usage.completion_tokens;
  // Services report cached tokens in one of two fields. The first is used unless it is zero, then
  // the second, then 0.
  usage_.cache_read = usage.prompt_cache_hit_tokens != 0 ? usage.prompt_cache_hit_tokens
                                                         : usage.cached_tokens.value_or(0);
  complete_usage(usage_, model_.prices, CachedTokens::AmongInput);
}

// Only writes a log line; the calls are finished the same way whatever it finds. The time runs
// from the last argument to the end of the body, and exactly 300 seconds is still within the
// limit.
void ChatStreamParser::check_tool_timeout() const {
  if (!argument_seen_) return;
  auto elapsed = std::chrono::steady_clock::now() - last_argument_time_;
  if (elapsed <= kToolCallTimeout) return;
  log_.log->error("{} Tool call timeout after {}s. Forcing processing of incomplete tool calls.",
                  kChatPrefix, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

void ChatStreamParser::body_ended() {
  if (!take_last_payload()) return;
  check_tool_timeout();
  if (plain() && !thinking_.empty()) {
    log_.log->info("{} ThinkingEnd sending, content_len={}", kChatPrefix, thinking_.size());
  }
  close_thinking_and_text(std::nullopt);
  // The held halves go in before the checks below, which look at the refusal text and the tool
  // calls.
  flush_argument_halves();
  refusal_ += refusal_halves_.flush();
  // A refusal wins over any text or tool calls that came with it.
  if (!refusal_.empty()) return end_with_refusal(refusal_);
  // Applies only when nothing at all could be read. A reply with some text, thinking or a call
  // goes on to its usual ending.
  if (content_unread_ && text_.empty() && thinking_.empty() && tool_calls_.empty()) {
    log_.log->warn("{} {}", kChatPrefix, kUnreadContentText);
    return end_with_error(StopReason::Error, std::string(kUnreadContentText));
  }
  tool_calls_.finish(message_, lines_.transcript_pieces(), stream_id_, ready_);
  // Checked after the blocks and calls are closed, so the error for a cut reply can carry the
  // partial message.
  if (ended_cut_short()) return;
  force_tool_use_from_reasoning(message_, log_);
  finish();
}

}  // namespace vorl::llm::providers
