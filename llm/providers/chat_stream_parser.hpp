// The parser of a streamed chat-completions reply: a state machine behind the
// pull interface that turns body chunks into stream events, ending with Done
// (the whole message, usage and cost), Error/Aborted on cancellation, or an
// Http error when the body cannot be read.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cancel.hpp"
#include "base/http/error.hpp"
#include "llm/assistant_message.hpp"
#include "llm/enums.hpp"
#include "llm/providers/chat_tool_calls.hpp"
#include "llm/providers/sse_lines.hpp"
#include "llm/stream_event.hpp"
#include "llm/wire/chat_completions_records.hpp"

namespace vorl::llm::providers {

inline constexpr std::string_view kOpenAiCompatLogTarget = "vorl_ai_llm::providers::openai_compat";

// Where the body's bytes come from: the HTTP response, or memory in tests.
class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // The next bytes (never empty), nothing at the end, or the read error.
  [[nodiscard]] virtual std::expected<std::optional<std::string>, base::http::Error> next_chunk() = 0;
};

// A body held in memory, handed out in the given pieces.
class MemoryChunks final : public ChunkSource {
 public:
  explicit MemoryChunks(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
  std::expected<std::optional<std::string>, base::http::Error> next_chunk() override;

 private:
  std::vector<std::string> chunks_;
  std::size_t next_ = 0;
};

// What of the model a reply needs.
struct ReplyModel {
  std::string id;
  std::string provider;
  Api api = Api::OpenAiCompletions;
  double input_price = 0.0;   // per token
  double output_price = 0.0;  // per token
};

class ChatStreamParser final : public EventStream {
 public:
  // With a token, cancelling it ends the reply with Error/Aborted; without one
  // the reply runs until the body ends or fails (the plain variant, which logs
  // a few more lines and forces ToolUse whenever tool calls are under way at a
  // finish reason).
  ChatStreamParser(std::unique_ptr<ChunkSource> body, ReplyModel model,
                   std::optional<base::CancelToken> cancel);

  std::optional<StreamItem> next() override;

 private:
  enum class Phase { Created, Preparing, Reading, Finished };

  void begin();
  void prepare();
  void read_step();
  void take_chunk(const std::string& chunk);
  void handle_line(std::string_view line);
  void handle_chunk(const OpenAiStreamResponse& chunk);
  void apply_finish_reason(const std::string& reason);
  void apply_usage(const OpenAiUsage& usage);
  void check_tool_timeout() const;
  void normal_end();
  void cancel_end();
  void fail(const base::http::Error& error);
  [[nodiscard]] bool plain() const { return !cancel_.has_value(); }

  std::unique_ptr<ChunkSource> body_;
  ReplyModel model_;
  std::optional<base::CancelToken> cancel_;
  Phase phase_ = Phase::Created;
  std::deque<StreamItem> ready_;

  AssistantMessage message_;
  std::string text_;
  std::string reasoning_;
  Usage usage_;
  SseLineReader lines_;
  std::string stream_id_;
  ToolLog log_;
  ChatToolCalls tool_calls_;
  std::chrono::steady_clock::time_point last_argument_time_{};
  bool argument_seen_ = false;
};

// The final message as pretty JSON for the completion log.
[[nodiscard]] std::optional<std::string> message_to_pretty_json(const AssistantMessage& message);

// True when an environment switch reads "true" in any letter case.
[[nodiscard]] bool env_switch_on(const char* name);

}  // namespace vorl::llm::providers
