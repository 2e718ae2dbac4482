// Protocol-neutral tool-call assembly: the buffer a streamed call is gathered
// in, the defaults for a missing id or name, and reading the gathered
// arguments with the repair of missing closing braces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "llm/assistant_message.hpp"
#include "llm/json_value.hpp"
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

}  // namespace vorl::llm::providers

namespace vorl::llm::providers {

// True when `text` holds "<tool_call>" (exact bytes, case-sensitive).
[[nodiscard]] inline bool contains_tool_call_tag(std::string_view text) {
  return text.find("<tool_call>") != std::string_view::npos;
}

}  // namespace vorl::llm::providers
