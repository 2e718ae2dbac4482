// Tool calls that a model wrote as "<tool_call>…</tool_call>" text inside its
// thinking instead of (or besides) formal tool-call blocks.
#pragma once

#include <vector>

#include "llm/content_block.hpp"
#include "llm/stream_event.hpp"

namespace vorl::agent {

// The calls found in the Thinking blocks of `content`, in order, each with a
// fresh id "call_xxxxxxxx" and string-valued arguments. Never fails.
[[nodiscard]] std::vector<llm::ToolCall> parse_text_tool_calls(
    const std::vector<llm::ContentBlock>& content);

}  // namespace vorl::agent
