// The parser of a streamed Messages reply: a state machine behind the pull
// interface that turns body chunks into stream events, ending with Done (the
// whole message, usage and cost), Error on cancellation (Aborted) or on the
// service's error event, or an Http error when the body cannot be read.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancel.hpp"
#include "base/http/error.hpp"
#include "llm/assistant_message.hpp"
#include "llm/providers/anthropic_tool_calls.hpp"
#include "llm/providers/chat_stream_parser.hpp"
#include "llm/providers/sse_lines.hpp"
#include "llm/stream_event.hpp"
#include "llm/wire/messages_records.hpp"

namespace vorl::llm::providers {

inline constexpr std::string_view kAnthropicCompatLogTarget =
    "vorl_ai_llm::providers::anthropic_compat";

class AnthropicStreamParser final : public EventStream {
 public:
  // With a token, cancelling it ends the reply with Error/Aborted and a tool
  // call under way at the end of a chunk makes the stop reason ToolUse;
  // without one the reply runs until the body ends or fails.
  AnthropicStreamParser(std::unique_ptr<ChunkSource> body, ReplyModel model,
                        std::optional<base::CancelToken> cancel);

  std::optional<StreamItem> next() override;

 private:
  enum class Phase { Created, Reading, Finished };

  void begin();
  void read_step();
  void take_chunk(const std::string& chunk);
  void handle_line(std::string_view line);
  void handle_event(const AnthropicStreamResponse& event, std::string_view payload);
  void handle_delta(const AnthropicDelta& delta);
  void text_piece(const std::string& piece);
  void thinking_piece(const std::string& piece);
  void merge_usage(const AnthropicUsage& usage);
  void apply_stop_reason(const std::string& reason);
  void end_of_chunk();
  void normal_end();
  void cancel_end();
  void service_error(std::string_view payload);
  void fail(const base::http::Error& error);
  [[nodiscard]] bool plain() const { return !cancel_.has_value(); }

  std::unique_ptr<ChunkSource> body_;
  ReplyModel model_;
  std::optional<base::CancelToken> cancel_;
  Phase phase_ = Phase::Created;
  std::deque<StreamItem> ready_;

  AssistantMessage message_;
  std::string text_;
  std::string thinking_;
  Usage usage_;
  SseLineReader lines_;
  std::string stream_id_;
  ToolLog log_;
  AnthropicToolCalls tool_calls_;
  bool service_said_tool_use_ = false;  // the last stop reason read was "tool_use"
};

}  // namespace vorl::llm::providers
