// The interface through which the agent loop runs a tool call and a model
// call learns the tool's name, description and parameter schema.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_error.hpp"
#include "base/cancel.hpp"
#include "llm/content_block.hpp"
#include "llm/json_value.hpp"

namespace vorl::agent {

struct AgentToolResult {
  std::vector<llm::ContentBlock> content;
  llm::JsonValue details;  // extra data the model is not shown
};

// A progress report of a running call; nothing in the runtime supplies one.
using ToolUpdateCallback = std::function<void(llm::JsonValue partial_result)>;

// Shared by handle and used from any thread at once.
class AgentTool {
 public:
  virtual ~AgentTool() = default;

  [[nodiscard]] virtual std::string debug_text() const = 0;
  [[nodiscard]] virtual std::string name() const = 0;
  [[nodiscard]] virtual std::string label() const = 0;
  [[nodiscard]] virtual std::string description() const = 0;
  // Valid as long as the tool.
  [[nodiscard]] virtual const llm::JsonValue& parameters() const = 0;
  // Runs on the caller's thread; a tool stops early once `token` is cancelled.
  [[nodiscard]] virtual std::expected<AgentToolResult, ToolError> execute(
      std::string tool_call_id, llm::JsonValue arguments, base::CancelToken token,
      std::optional<ToolUpdateCallback> on_update) const = 0;
};

using AgentToolHandle = std::shared_ptr<const AgentTool>;

}  // namespace vorl::agent
