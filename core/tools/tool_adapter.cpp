// The adapter between core tools and the agent.
#include "core/tools/tool_adapter.hpp"

#include <utility>

#include <fmt/format.h>

namespace vorl::core::tools {

// Forwards the agent's calls to one core tool and translates the results. The tool must not be
// null, as it is asked for its schema right here. That works because parameters_ is declared
// before tool_ and so is initialised before the pointer is moved away; the two members must keep
// that order.
ToolAdapter::ToolAdapter(std::shared_ptr<const Tool> tool)
    : parameters_(tool->parameters()), tool_(std::move(tool)) {}

std::string ToolAdapter::debug_text() const {
  return fmt::format("ToolAdapter {{ tool: \"{}\" }}", tool_->name());
}

std::string ToolAdapter::name() const { return std::string(tool_->name()); }

std::string ToolAdapter::label() const { return std::string(tool_->name()); }

std::string ToolAdapter::description() const { return std::string(tool_->description()); }

// The reference points into the adapter and is valid only as long as the adapter lives.
const nlohmann::json& ToolAdapter::parameters() const { return parameters_; }

std::expected<agent::AgentToolResult, agent::ToolError> ToolAdapter::execute(
    std::string /*tool_call_id*/, nlohmann::json arguments, base::CancelToken token,
    std::optional<agent::ToolUpdateCallback> /*on_update*/) const {
  ToolResult result = tool_->execute(std::move(arguments), std::move(token));
  if (!result) {
    return std::unexpected(
        agent::ToolError{agent::ToolError::ExecutionFailed{result.error().to_text()}});
  }
  // The null stands in the place of the tool's own details, which stop here.
  return agent::AgentToolResult{std::move(result->content), nullptr};
}

std::vector<agent::AgentToolHandle> wrap_tools_in_adapters(
    const std::vector<std::shared_ptr<const Tool>>& tools) {
  std::vector<agent::AgentToolHandle> adapters;
  adapters.reserve(tools.size());
  for (const auto& tool : tools) adapters.push_back(std::make_shared<const ToolAdapter>(tool));
  return adapters;
}

}  // namespace vorl::core::tools
