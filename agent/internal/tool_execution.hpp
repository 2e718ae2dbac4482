// Running one tool call: finding the tool, calling it, and turning its
// answer into the outcome the loop reports.
#pragma once

#include <string>
#include <vector>

#include "agent/agent_tool.hpp"
#include "base/cancel.hpp"
#include "llm/content_block.hpp"
#include "llm/json_value.hpp"
#include "llm/stream_event.hpp"

namespace vorl::agent::internal {

struct ToolOutcome {
  std::string text;       // the text blocks joined with "\n"
  llm::JsonValue details;  // null on failure
  bool is_error = false;
  std::vector<llm::ContentBlock> images;  // the image blocks, for the model
};

// The first tool of `tools` named exactly like the call runs it with a child
// of `cancel`; no such tool gives the error "Tool {} not found".
[[nodiscard]] ToolOutcome execute_tool_call(const std::vector<AgentToolHandle>& tools,
                                            const llm::ToolCall& call,
                                            const base::CancelToken& cancel);

}  // namespace vorl::agent::internal
