// Tool calls of a streamed Messages reply: buffers opened by tool blocks,
// argument pieces, the completeness check of a "tool_use" stop, and the
// finishing with repaired arguments or arguments read back from the raw dump.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "llm/assistant_message.hpp"
#include "llm/providers/tool_calls.hpp"
#include "llm/stream_event.hpp"

namespace vorl::llm::providers {

// One reply's calls; lives inside its parser and runs in the parser's pulls.
class AnthropicToolCalls {
 public:
  explicit AnthropicToolCalls(ToolLog log) : log_(std::move(log)) {}

  // Opens a call with a block in the message and emits ToolCallStart; it
  // takes the argument pieces from now on.
  void open(std::string id, std::string name, AssistantMessage& message,
            std::deque<StreamItem>& out);
  // Appends a piece to the current call (an unnamed one, unannounced, when
  // none is open) and emits ToolCallDelta for an announced call.
  void append(const std::string& piece, bool log_piece, const AssistantMessage& message,
              std::deque<StreamItem>& out);
  void close_current() { current_.reset(); }

  // Every call has id, name and balanced, readable arguments. Logs the first
  // one that does not.
  [[nodiscard]] bool complete() const;
  [[nodiscard]] bool empty() const { return buffers_.empty(); }
  [[nodiscard]] std::size_t size() const { return buffers_.size(); }

  // Keeps the raw text of the reply (when there is any) for recovery.
  void write_dump(std::span<const std::string> transcript, std::string_view stream_id);

  // Finishes every call in order and emits its ToolCallEnd. After a
  // max_tokens stop (`cut_off`), calls whose arguments do not read as they
  // stand were cut off: they are dropped with their blocks, never repaired
  // into something that would run.
  void finish(AssistantMessage& message, bool cut_off, std::deque<StreamItem>& out);

  // Deletes the raw dump file, if one was written.
  void remove_dump() { dump_.remove(log_); }

 private:
  void drop_cut_off_calls(AssistantMessage& message);

  ToolLog log_;
  std::vector<ToolCallBuffer> buffers_;
  std::optional<std::size_t> current_;
  ReplyDump dump_;
};

// The argument text of tool call `index` (numbered over the blocks that name
// a tool, in file order) gathered from a dump's "partial_json" pieces.
[[nodiscard]] std::string gather_anthropic_arguments(std::string_view dump, std::size_t index);

}  // namespace vorl::llm::providers
