// The parser of a streamed Messages reply: a state machine behind the pull
// interface that turns body chunks into stream events, ending with Done (the
// whole message, usage and cost), Error on cancellation (Aborted), on the
// service's error event or when the body ends before message_stop or a stop
// reason, or an Http error when the body cannot be read.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancel.hpp"
#include "llm/providers/anthropic_tool_calls.hpp"
#include "llm/providers/sse_reply_parser.hpp"
#include "llm/providers/surrogate_halves.hpp"
#include "llm/wire/messages_records.hpp"

namespace vorl::llm::providers {

inline constexpr std::string_view kAnthropicCompatLogTarget =
    "vorl_ai_llm::providers::anthropic_compat";

// The Error text of a stream that started a second message before the first stopped.
inline constexpr std::string_view kSecondMessageText =
    "The service started a second message before the first had ended";

class AnthropicStreamParser final : public SseReplyParser {
 public:
  // With a token, cancelling it ends the reply with Error/Aborted and a tool
  // call under way at the end of a chunk makes the stop reason ToolUse;
  // without one the reply runs until the body ends or fails.
  AnthropicStreamParser(std::unique_ptr<ChunkSource> body, ReplyModel model,
                        std::optional<base::CancelToken> cancel);

 private:
  void prepared() override {
    tool_calls_ = AnthropicToolCalls(log_);
    argument_halves_ = HalvesJoiner();
  }
  void take_chunk(const std::string& chunk) override;
  void body_ended() override;
  void remove_dump() override { tool_calls_.remove_dump(); }

  void handle_payload(std::string_view payload) override;
  [[nodiscard]] bool reads_as_event(std::string_view payload) const override;
  void handle_event(const AnthropicStreamResponse& event, std::string_view payload);
  void handle_delta(const AnthropicDelta& delta);
  void merge_usage(const AnthropicUsage& usage);
  void apply_stop_reason(const std::string& reason);
  void end_of_chunk();
  void service_error(std::string_view payload);
  void append_arguments(const std::string& piece);
  void flush_argument_halves();
  [[nodiscard]] std::optional<std::string> thinking_signature() const;

  AnthropicToolCalls tool_calls_;
  HalvesJoiner argument_halves_;  // of the call taking argument pieces
  bool service_said_tool_use_ = false;  // the last stop reason read was "tool_use"
  bool refused_ = false;                // the last stop reason read was "refusal"
  std::optional<std::string> refusal_explanation_;
  bool message_open_ = false;           // message_start came, message_stop not yet
  std::optional<std::string> open_message_id_;
  bool message_content_seen_ = false;   // an event of the open message beyond its start
  // The signature the service gave its thinking, which must go back with it
  // when the turn continues after tool use.
  std::string signature_;
  std::size_t thinking_blocks_ = 0;
};

}  // namespace vorl::llm::providers
