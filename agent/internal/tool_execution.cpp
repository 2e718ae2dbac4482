// Tool look-up and the outcome of a call.
#include "agent/internal/tool_execution.hpp"

#include <fmt/format.h>

#include "agent/internal/log.hpp"

namespace vorl::agent::internal {
namespace {

// Runs one tool call and turns its result into a ToolOutcome, with an unknown tool or a returned
// error becoming error text. execute_tool_call finds and runs the tool; a success comes here to be
// split into text and images.
ToolOutcome outcome_of(AgentToolResult result) {
  ToolOutcome outcome;
  bool first = true;
  for (llm::ContentBlock& block : result.content) {
    // Added before every block but the first, images included: text a, an image and text b give
    // "a\n\nb".
    if (!first) outcome.text += '\n';
    first = false;
    if (const auto* text = block.get_if<llm::ContentBlock::Text>()) {
      outcome.text += text->text;
    } else if (block.is<llm::ContentBlock::Image>()) {
      outcome.images.push_back(std::move(block));
    }
  }
  outcome.details = std::move(result.details);
  return outcome;
}

}  // namespace

ToolOutcome execute_tool_call(const std::vector<AgentToolHandle>& tools, const llm::ToolCall& call,
                              const base::CancelToken& cancel) {
  const AgentTool* tool = nullptr;
  for (const AgentToolHandle& candidate : tools) {
    if (candidate->name() == call.name) {
      // The raw pointer stays valid because `tools` keeps its handle during the call.
      tool = candidate.get();
      break;
    }
  }
  if (!tool) return ToolOutcome{fmt::format("Tool {} not found", call.name), nullptr, true, {}};
  agent_log()->info("[LOOP] Calling tool.execute() for {}", call.name);
  // No progress callback is passed, so a tool must cope without one.
  auto result = tool->execute(call.id, call.arguments, cancel.child(), std::nullopt);
  if (!result) return ToolOutcome{fmt_tool_error(result.error()), nullptr, true, {}};
  return outcome_of(std::move(*result));
}

}  // namespace vorl::agent::internal
