// The Messages reply parser.
#include "llm/providers/anthropic_stream_parser.hpp"

#include "base/try.hpp"
#include "llm/providers/chat_tool_calls.hpp"
#include "llm/providers/service_error.hpp"

namespace vorl::llm::providers {
namespace {

constexpr std::string_view kAnthropicPrefix = "[ANTHROPIC_COMPAT]";

// message.id of an event, or nothing when it gives none as a text.
JsonResult<std::optional<std::string>> read_started_message_id(base::json::Reader& reader) {
  std::optional<std::string> id;
  VORL_TRY(reader.begin_object("an event"));
  while (const auto key = VORL_TRY(reader.next_key())) {
    if (*key != "message" || VORL_TRY(reader.peek()) != base::json::Kind::Object) {
      VORL_TRY(reader.skip_value());
      continue;
    }
    VORL_TRY(reader.begin_object("a message"));
    while (const auto field = VORL_TRY(reader.next_key())) {
      if (*field == "id" && VORL_TRY(reader.peek()) == base::json::Kind::String) {
        id = VORL_TRY(reader.read_string());
      } else {
        VORL_TRY(reader.skip_value());
      }
    }
    VORL_TRY(reader.end_object());
  }
  VORL_TRY(reader.end_object());
  return id;
}

// The event's record leaves the message's id out; only a message_start needs it.
std::optional<std::string> started_message_id(std::string_view payload) {
  base::json::Reader reader(payload, {.lone_halves = true, .repeated_keys = true});
  return read_started_message_id(reader).value_or(std::nullopt);
}

}  // namespace

AnthropicStreamParser::AnthropicStreamParser(std::unique_ptr<ChunkSource> body, ReplyModel model,
                                             std::optional<base::CancelToken> cancel)
    : SseReplyParser(std::move(body), std::move(model), std::move(cancel),
                     kAnthropicCompatLogTarget, kAnthropicPrefix),
      tool_calls_(ToolLog{}) {}

void AnthropicStreamParser::take_chunk(const std::string& chunk) {
  auto decoded = lines_.feed(chunk);
  if (!decoded.text.empty()) {
    log_.log->debug("{} Raw chunk ({} bytes): '{}'", kAnthropicPrefix, chunk.size(), decoded.text);
  }
  take_lines();
  if (reading()) end_of_chunk();
}

bool AnthropicStreamParser::reads_as_event(std::string_view payload) const {
  return parse_anthropic_event_json(payload).has_value();
}

void AnthropicStreamParser::handle_payload(std::string_view payload) {
  if (payload.empty()) return;
  auto& log = log_.log;
  if (log_.verbose) log->debug("{} SSE data: '{}'", kAnthropicPrefix, payload);
  auto event = parse_anthropic_event_json(payload);
  if (!event) {
    if (plain()) {
      log->warn("{} JSON parse error: {}, data='{}'", kAnthropicPrefix, event.error().to_string(), payload);
    } else {
      log->warn("JSON parse error: {}, data='{}'", event.error().to_string(), payload);
    }
    log->warn("{} This line will be skipped - potential tool call data lost!", kAnthropicPrefix);
    return;
  }
  if (log_.verbose) log->debug("{} JSON parsed successfully", kAnthropicPrefix);
  handle_event(*event, payload);
}

void AnthropicStreamParser::handle_event(const AnthropicStreamResponse& event,
                                         std::string_view payload) {
  if (event.type == "error") return service_error(payload);
  if (event.type == "message_start") {
    // Some services send the open message's start again before any of it:
    // that repeat is passed over. Another id, or a start after content, is a
    // second message.
    std::optional<std::string> id = started_message_id(payload);
    if (message_open_ && !message_content_seen_ && id == open_message_id_) {
      log_.log->warn("{} The service sent the start of the open message again; the repeat is passed over",
                     kAnthropicPrefix);
      return;
    }
    // A second message before the first stopped leaves the first cut short,
    // its open call with arguments the model never finished.
    if (message_open_) {
      log_.log->warn("{} {}", kAnthropicPrefix, kSecondMessageText);
      return end_with_error(StopReason::Error, std::string(kSecondMessageText));
    }
    message_open_ = true;
    open_message_id_ = std::move(id);
    message_content_seen_ = event.message && !event.message->content.empty();
  } else if (event.type != "ping") {
    message_content_seen_ = true;
  }
  if (event.type == "message_stop") {
    reply_end_seen_ = true;
    message_open_ = false;
  }
  if (event.message) {
    for (const AnthropicContentBlock& block : event.message->content) {
      if (const auto* text = std::get_if<AnthropicContentBlock::Text>(&block.value)) {
        text_piece(text->text);
      }
    }
    if (event.message->usage && event.type == "message_start") merge_usage(*event.message->usage);
  }
  if (event.delta && event.delta->type) handle_delta(*event.delta);
  if (event.type == "content_block_start" && event.content_block &&
      event.content_block->type == "thinking") {
    ++thinking_blocks_;
  }
  if (event.type == "content_block_start" && event.content_block && event.content_block->name) {
    flush_argument_halves();
    tool_calls_.open(event.content_block->id.value_or(""), *event.content_block->name, message_, ready_);
  }
  // Only these two events define usage; another that carries some is not
  // counting this reply.
  if (event.usage && (event.type == "message_start" || event.type == "message_delta")) {
    merge_usage(*event.usage);
  }
  // message_delta carries the stop reason inside its delta.
  if (event.stop_reason) {
    apply_stop_reason(*event.stop_reason);
  } else if (event.delta && event.delta->stop_reason) {
    apply_stop_reason(*event.delta->stop_reason);
  }
  if (refused_ && event.delta && event.delta->stop_explanation) {
    refusal_explanation_ = *event.delta->stop_explanation;
  }
}

void AnthropicStreamParser::handle_delta(const AnthropicDelta& delta) {
  const std::string& type = *delta.type;
  if (type == "text_delta" || type == "thinking_delta" || type == "content_block_delta") {
    if (delta.text) text_piece(*delta.text);
    if (delta.thinking) thinking_piece(*delta.thinking);
    if (delta.partial_json) append_arguments(*delta.partial_json);
  } else if (type == "input_json_delta") {
    if (delta.partial_json) append_arguments(*delta.partial_json);
  } else if (type == "content_block_stop") {
    flush_argument_halves();
    tool_calls_.close_current();
  } else if (type == "content_block_start" && delta.name) {
    flush_argument_halves();
    tool_calls_.open("", *delta.name, message_, ready_);
  } else if (type == "signature_delta" && delta.signature) {
    signature_ += *delta.signature;
  }
}

void AnthropicStreamParser::append_arguments(const std::string& piece) {
  tool_calls_.append(argument_halves_.take(piece), !plain(), message_, ready_);
}

// A half still waiting belongs to the call that took the pieces so far.
void AnthropicStreamParser::flush_argument_halves() {
  if (argument_halves_.holds_half()) {
    tool_calls_.append(argument_halves_.flush(), !plain(), message_, ready_);
  }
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
  reply_end_seen_ = true;
  service_said_tool_use_ = reason == "tool_use";
  refused_ = reason == "refusal";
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
  if (!plain() && message_.stop_reason != StopReason::Length) {
    force_tool_use_for_calls(tool_calls_.size());
  }
}

// Thinking spread over several blocks is joined into one, which no single
// signature covers: such a block goes back unsigned.
std::optional<std::string> AnthropicStreamParser::thinking_signature() const {
  if (signature_.empty() || thinking_blocks_ > 1) return std::nullopt;
  return signature_;
}

void AnthropicStreamParser::body_ended() {
  if (!take_last_payload()) return;
  end_of_chunk();
  flush_argument_halves();
  tool_calls_.write_dump(lines_.transcript_pieces(), stream_id_);
  close_thinking_and_text(thinking_signature());
  if (refused_) {
    complete_usage(usage_, model_.prices);
    return end_with_refusal(refusal_explanation_);
  }
  tool_calls_.finish(message_, message_.stop_reason == StopReason::Length, ready_);
  if (ended_cut_short()) return;
  // Calls still unfinished when "tool_use" came have been repaired by now; the
  // service asked for them to run.
  if (service_said_tool_use_ && has_tool_call_block()) message_.stop_reason = StopReason::ToolUse;
  complete_usage(usage_, model_.prices);
  if (!plain()) force_tool_use_from_reasoning(message_, log_);
  finish();
}

void AnthropicStreamParser::service_error(std::string_view payload) {
  auto text = service_error_message(payload);
  end_with_service_error(text ? *text : std::string(payload));
}

}  // namespace vorl::llm::providers
