// Tool calls of a chat-completions reply: pieces gathered per index, announced
// once id and name are known, finished at the end with repaired arguments or
// arguments read back from the raw dump.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string_view>
#include <vector>

#include "llm/assistant_message.hpp"
#include "llm/providers/tool_calls.hpp"
#include "llm/stream_event.hpp"
#include "llm/wire/chat_completions_records.hpp"

namespace vorl::llm::providers {

// One reply's calls; lives inside its parser and runs in the parser's pulls.
class ChatToolCalls {
 public:
  explicit ChatToolCalls(ToolLog log) : log_(std::move(log)) {}

  // Takes one piece; may emit ToolCallStart, emits ToolCallDelta once the call
  // has started. True when the piece carried argument text.
  bool apply_delta(const OpenAiToolCall& piece, AssistantMessage& message,
                   std::deque<StreamItem>& out);

  // Every buffer has id, name and balanced, readable arguments. Logs the
  // first one that does not.
  [[nodiscard]] bool complete() const;

  [[nodiscard]] bool empty() const { return buffers_.empty(); }
  [[nodiscard]] std::size_t size() const { return buffers_.size(); }

  // Writes the raw dump, then finishes every call in index order and emits
  // its ToolCallEnd.
  void finish(AssistantMessage& message, const std::vector<std::string>& transcript,
              std::string_view stream_id,
              std::deque<StreamItem>& out);

  // Deletes the raw dump file, if one was written.
  void remove_dump() { dump_.remove(log_); }

 private:
  void start(ToolCallBuffer& buffer, AssistantMessage& message, std::deque<StreamItem>& out);

  ToolLog log_;
  // Keyed by the service's index, so pieces of different calls never mix
  // whatever numbering the service uses.
  std::map<std::uint32_t, ToolCallBuffer> buffers_;
  ReplyDump dump_;
};

// Sets ToolUse when a thinking block writes a tool call as text.
void force_tool_use_from_reasoning(AssistantMessage& message, const ToolLog& log);

}  // namespace vorl::llm::providers
