// What the stream parsers of both wire protocols share: the pull loop behind
// the stream interface, the message under construction with its text and
// thinking, the race of every read against the caller's token, and the three
// endings (Done, Error, an Http error). Each protocol's parser fills in how a
// chunk is read and how the reply is closed.
#pragma once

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
#include "llm/providers/sse_lines.hpp"
#include "llm/providers/surrogate_halves.hpp"
#include "llm/providers/tool_calls.hpp"
#include "llm/stream_event.hpp"
#include "llm/usage.hpp"

namespace vorl::llm::providers {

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

// The Error text of a reply whose body ended before the protocol's end.
inline constexpr std::string_view kCutShortText = "Stream ended before the reply was complete";

// What of the model a reply needs.
struct ReplyModel {
  std::string id;
  std::string provider;
  Api api = Api::OpenAiCompletions;
  Cost prices;  // per token, as the catalogue gives them
};

// The final message as pretty JSON for the completion log.
[[nodiscard]] std::optional<std::string> message_to_pretty_json(const AssistantMessage& message);

// True when an environment switch reads "true" in any letter case.
[[nodiscard]] bool env_switch_on(const char* name);

// Yields Start on the first pull; on the next it reads the verbose and trace
// switches and makes the stream id, then reads the body one chunk per pull
// until an ending. Not thread-safe: one consumer pulls.
class SseReplyParser : public EventStream {
 public:
  std::optional<StreamItem> next() final;

 protected:
  // `log_target` and `prefix` ("[OPENAI_COMPAT]") name the parser's log lines.
  SseReplyParser(std::unique_ptr<ChunkSource> body, ReplyModel model,
                 std::optional<base::CancelToken> cancel, std::string_view log_target,
                 std::string_view prefix);

  // After the switches are read (log_ is set), before the first read.
  virtual void prepared() {}
  virtual void take_chunk(const std::string& chunk) = 0;
  // One event's data payload.
  virtual void handle_payload(std::string_view payload) = 0;
  // Whether a payload joined from several data lines reads as one event; one
  // that does not is handled line by line, as each line would be alone.
  [[nodiscard]] virtual bool reads_as_event(std::string_view payload) const = 0;
  // The body ended normally: close the reply, ending with finish().
  virtual void body_ended() = 0;
  // Just before the Aborted ending.
  virtual void before_cancel_end() {}
  // Called as Done is handed over: the raw dump goes now, even if the
  // consumer drops the stream without pulling again.
  virtual void remove_dump() = 0;

  // A text piece as the stream's reader reads it, lone halves kept
  // (surrogate_halves.hpp): TextStart while nothing has arrived yet, then
  // TextDelta. A piece that is only the first half of a character waits for
  // the next.
  void text_piece(const std::string& piece);
  // A thinking piece, the same way: ThinkingStart for the first, then
  // ThinkingDelta.
  void thinking_piece(const std::string& piece);
  // Adds the Thinking block (with `thinking_signature`) and the Text block
  // for what arrived, each with its end event; a half still waiting becomes
  // U+FFFD.
  void close_thinking_and_text(std::optional<std::string> thinking_signature);
  // Hands the payload of every line fed so far to handle_payload while the
  // reply is being read.
  void take_lines();
  // The payload still waiting when the body ends; answers whether the reply
  // is still being read.
  [[nodiscard]] bool take_last_payload();
  // Puts the usage into the message, logs the whole reply and yields Done.
  void finish();
  // Yields Error with the message as it stands, stopped for `reason`.
  void end_with_error(StopReason reason, std::string text);
  // The service wrote an error into the stream: logs it and yields Error
  // (reason Error) with the service's words.
  void end_with_service_error(std::string text);
  // The model declined to answer: yields Error (reason Error) saying so in
  // the service's words, with the reply's usage (already completed).
  void end_with_refusal(const std::optional<std::string>& explanation);
  // A body closed without framing ends without a transport error even when
  // cut short; the protocol's own end is all that tells a whole reply. Call
  // once the blocks are closed: yields Error (reason Error) with the message
  // as far as it came when `reply_end_seen_` is still false, and answers
  // whether it did.
  [[nodiscard]] bool ended_cut_short();

  // Makes the stop reason ToolUse, with a warning, while the reply has tool
  // calls (`buffered` of them in the parser's buffers) and says otherwise.
  void force_tool_use_for_calls(std::size_t buffered);

  // Without a token the parser is the plain variant.
  [[nodiscard]] bool plain() const { return !cancel_.has_value(); }
  [[nodiscard]] bool reading() const { return phase_ == Phase::Reading; }
  [[nodiscard]] bool has_tool_call_block() const;

  ReplyModel model_;
  std::deque<StreamItem> ready_;
  AssistantMessage message_;
  std::string text_;
  std::string thinking_;
  Usage usage_;
  SseLineReader lines_;
  SseDataJoiner data_;
  std::string stream_id_;
  ToolLog log_;
  // The protocol's end of a reply arrived (its end marker or stop reason).
  bool reply_end_seen_ = false;

 private:
  enum class Phase { Created, Preparing, Reading, Finished };

  void begin();
  void prepare();
  void read_step();
  void fail(const base::http::Error& error);
  void push_text(std::string piece);
  void push_thinking(std::string piece);
  void take_payload(const SsePayload& payload);

  std::unique_ptr<ChunkSource> body_;
  std::optional<base::CancelToken> cancel_;
  std::string_view log_target_;
  std::string_view prefix_;
  Phase phase_ = Phase::Created;
  HalvesJoiner text_halves_;
  HalvesJoiner thinking_halves_;
};

}  // namespace vorl::llm::providers
