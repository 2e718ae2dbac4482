// The parser of a streamed chat-completions reply: a state machine behind the
// pull interface that turns body chunks into stream events, ending with Done
// (the whole message, usage and cost), Error/Aborted on cancellation, Error
// on the service's error payload or when the body ends before "[DONE]" or a
// finish reason, or an Http error when the body cannot be read.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancel.hpp"
#include "llm/providers/chat_tool_calls.hpp"
#include "llm/providers/sse_reply_parser.hpp"
#include "llm/providers/surrogate_halves.hpp"
#include "llm/wire/chat_completions_records.hpp"

namespace vorl::llm::providers {

inline constexpr std::string_view kOpenAiCompatLogTarget = "vorl_ai_llm::providers::openai_compat";

// The Error text of a reply whose chunks held content none of which could be read.
inline constexpr std::string_view kUnreadContentText =
    "The reply came in a form this program cannot read: nothing of its content arrived";

class ChatStreamParser final : public SseReplyParser {
 public:
  // With a token, cancelling it ends the reply with Error/Aborted; without one
  // the reply runs until the body ends or fails (the plain variant, which logs
  // a few more lines and forces ToolUse whenever tool calls are under way at a
  // finish reason).
  ChatStreamParser(std::unique_ptr<ChunkSource> body, ReplyModel model,
                   std::optional<base::CancelToken> cancel);

 private:
  void prepared() override;
  void take_chunk(const std::string& chunk) override;
  void body_ended() override;
  void before_cancel_end() override { check_tool_timeout(); }
  void remove_dump() override { tool_calls_.remove_dump(); }

  void handle_payload(std::string_view payload) override;
  [[nodiscard]] bool reads_as_event(std::string_view payload) const override;
  [[nodiscard]] static const OpenAiChoice* first_answer(const OpenAiStreamResponse& chunk);
  void handle_chunk(const OpenAiStreamResponse& chunk);
  void apply_delta_part(const OpenAiDeltaPart& part);
  void apply_tool_piece(OpenAiToolCall piece);
  void flush_argument_halves();
  void apply_finish_reason(const std::string& reason);
  void apply_usage(const OpenAiUsage& usage);
  void check_tool_timeout() const;

  ChatToolCalls tool_calls_;
  // Per call index, as the service numbers its calls.
  std::map<std::uint32_t, HalvesJoiner> argument_halves_;
  std::chrono::steady_clock::time_point last_argument_time_{};
  bool argument_seen_ = false;
  // A chunk held content the reader passed over: a choice it could not read or
  // a content part of a type it does not know.
  bool content_unread_ = false;
  // What the model said when it declined to answer.
  std::string refusal_;
  HalvesJoiner refusal_halves_;
};

}  // namespace vorl::llm::providers
