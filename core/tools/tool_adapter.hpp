// Presents a shared `Tool` to the agent as an `AgentTool`: the schema is taken
// once when the adapter is made, and a tool failure becomes the ToolError
// "Tool execution failed: {}".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_tool.hpp"
#include "core/tools/tool.hpp"

namespace vorl::core::tools {

// Holds no lock and no mutable state; usable from any thread at once.
class ToolAdapter final : public agent::AgentTool {
 public:
  explicit ToolAdapter(std::shared_ptr<const Tool> tool);

  [[nodiscard]] std::string debug_text() const override;  // ToolAdapter { tool: "read" }
  [[nodiscard]] std::string name() const override;
  [[nodiscard]] std::string label() const override;  // the name: tools have no label of their own
  [[nodiscard]] std::string description() const override;
  [[nodiscard]] const nlohmann::json& parameters() const override;
  // The call's token reaches the tool, which stops early once it is
  // cancelled; the id and the update callback are not used.
  [[nodiscard]] std::expected<agent::AgentToolResult, agent::ToolError> execute(
      std::string tool_call_id, nlohmann::json arguments, base::CancelToken token,
      std::optional<agent::ToolUpdateCallback> on_update) const override;

 private:
  nlohmann::json parameters_;
  std::shared_ptr<const Tool> tool_;
};

// One adapter per tool, same order.
[[nodiscard]] std::vector<agent::AgentToolHandle> wrap_tools_in_adapters(
    const std::vector<std::shared_ptr<const Tool>>& tools);

}  // namespace vorl::core::tools
