// Protocol-neutral tool-call assembly: the buffer a streamed call is gathered
// in, the completeness test, the defaults for a missing id or name, reading
// the gathered arguments with the repair of missing closing braces or their
// recovery from the reply's raw dump, and the end of each call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "llm/assistant_message.hpp"
#include "llm/json_value.hpp"
#include "llm/providers/raw_dump.hpp"
#include "llm/stream_event.hpp"

namespace vorl::llm::providers {

// Where and how a parser's tool-call lines are written: its logger, the
// bracketed prefix of its texts ("[OPENAI_COMPAT]") and its verbose and trace
// switches.
struct ToolLog {
  std::shared_ptr<spdlog::logger> log;
  std::string_view prefix;
  bool verbose = false;
  bool trace = false;
};

struct ToolCallBuffer {
  std::string id;
  std::string name;
  std::string arguments;
  // Position of the call's block in the message once it has been announced.
  std::optional<std::size_t> content_index;
};

// Whether a call could run as its pieces stand: id, name and arguments set,
// as many "{" as "}" (counted anywhere) and readable as one JSON value.
// Unbalanced braces are warned about ("... waiting for more chunks"); with
// `fields_first` not for a call whose id, name or arguments are still empty.
[[nodiscard]] bool tool_call_buffer_complete(const ToolCallBuffer& buffer, const ToolLog& log,
                                             bool fields_first);

// Appends a ToolCall block with the buffer's id and name and empty arguments,
// and remembers its position.
void start_tool_call_block(ToolCallBuffer& buffer, AssistantMessage& message);

// The id to execute: the buffer's, or `prefix` and 8 fresh hexadecimal digits
// (each protocol has its own id prefix).
[[nodiscard]] std::string final_tool_call_id(const ToolCallBuffer& buffer,
                                             std::string_view prefix = "call_");
// The name to execute: the buffer's, or "unknown_tool" with a warning.
[[nodiscard]] std::string final_tool_call_name(const ToolCallBuffer& buffer, const ToolLog& log);

// Reads non-empty argument text as JSON. Text that does not read and holds more
// "{" than "}" gets the missing closing braces appended and is read again;
// anything still unreadable gives an empty object. Logs what it finds.
[[nodiscard]] JsonValue parse_tool_arguments(std::string_view arguments, std::uint32_t index,
                                             const ToolLog& log);

// Finishes a call: writes the final id, name and arguments into its block
// (appending the block when the call was never announced), so the block, the
// event and what is executed agree. Returns the finished call and its block's
// position.
struct FinishedToolCall {
  std::size_t content_index = 0;
  ToolCall call;
};
[[nodiscard]] FinishedToolCall finish_tool_call(ToolCallBuffer& buffer, std::string id,
                                                std::string name, JsonValue arguments,
                                                AssistantMessage& message);

// The argument text of call `index` as a protocol finds it in a dump.
using ArgumentGatherer = std::string (*)(std::string_view dump, std::size_t index);

// Calls `fn` with every line of a dump: split at line feeds, a carriage
// return before one removed.
template <class Fn>
void for_each_dump_line(std::string_view dump, Fn&& fn) {
  while (!dump.empty()) {
    std::size_t end = dump.find('\n');
    std::string_view line = dump.substr(0, end);
    dump.remove_prefix(end == std::string_view::npos ? dump.size() : end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    fn(line);
  }
}

// The raw dump of one streamed reply as its tool calls use it: written when
// the body ends, read again for each call whose arguments came out empty,
// removed once the reply is handed over (or with its owner). The log lines
// carry the parser's prefix.
class ReplyDump {
 public:
  // Writes "vorl_sse_{name}.txt"; nothing for an empty transcript.
  void write(std::string_view name, std::span<const std::string> transcript, const ToolLog& log);
  [[nodiscard]] bool present() const { return dump_.has_value(); }
  // Call `index`'s arguments as `gather` finds them in the dump, or an empty
  // object when nothing usable is there.
  [[nodiscard]] JsonValue recover_arguments(std::size_t index, ArgumentGatherer gather,
                                            const ToolLog& log) const;
  void remove(const ToolLog& log);

 private:
  std::optional<RawDump> dump_;
};

// The end of one buffered call, `index` being its number in the log lines:
// reads its argument text (repaired, or recovered from `dump` when empty),
// writes `id`, `name` and the arguments into its block and emits ToolCallEnd.
void end_tool_call(ToolCallBuffer& buffer, std::size_t index, std::string id, std::string name,
                   const ToolLog& log, const ReplyDump& dump, ArgumentGatherer gather,
                   AssistantMessage& message, std::deque<StreamItem>& out);

// True when `text` holds "<tool_call>" (exact bytes, case-sensitive).
[[nodiscard]] inline bool contains_tool_call_tag(std::string_view text) {
  return text.find("<tool_call>") != std::string_view::npos;
}

}  // namespace vorl::llm::providers
