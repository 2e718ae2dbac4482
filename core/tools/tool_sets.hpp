// Builders of the tool lists the agent is offered: the four core tools, a
// set chosen by name, and the start-up set. The application's own tools come
// from factories it registers, so this layer never includes the application.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_tool.hpp"
#include "core/tools/tool.hpp"

namespace vorl::core::tools {

using ToolHandle = std::shared_ptr<const Tool>;
using ToolFactory = std::function<ToolHandle()>;

// By tool name: "bash" (the persistent shell), "wiki", "editor", "browser",
// and optionally "code_analyzer" (built here when not given).
using ToolFactories = std::map<std::string, ToolFactory, std::less<>>;

inline constexpr std::uint64_t kReadMaxBytes = 1048576;
inline constexpr std::uint64_t kReadMaxLines = 10000;
inline constexpr std::uint64_t kBashDefaultTimeoutSecs = 300;

// read, bash (the command tool), edit, write, each with its own copy of `cwd`.
[[nodiscard]] std::vector<ToolHandle> create_core_tools(const std::filesystem::path& cwd);

// The tools of `names` (exact, case-sensitive) in their order; an unknown
// name, or an application tool with no factory, is logged and skipped.
[[nodiscard]] std::vector<ToolHandle> create_named_tools(const std::vector<std::string>& names,
                                                         const std::filesystem::path& cwd,
                                                         const ToolFactories& factories);

// `tools` with only the first tool of each name; each dropped one is logged
// as a warning, since the model could not tell two tools of one name apart.
[[nodiscard]] std::vector<ToolHandle> keep_first_of_each_name(std::vector<ToolHandle> tools);

// create_named_tools without repeated names, wrapped for the agent.
[[nodiscard]] std::vector<agent::AgentToolHandle> create_tools_by_name(
    const std::vector<std::string>& names, const std::filesystem::path& cwd,
    const ToolFactories& factories);

// The tools a new agent starts with, in this order. The one "bash" is the
// persistent shell: the core command tool is left out of this set.
inline constexpr std::string_view kStartupToolNames[] = {
    "read", "edit", "write", "browser", "wiki", "editor", "code_analyzer", "bash"};

// create_tools_by_name of kStartupToolNames.
[[nodiscard]] std::vector<agent::AgentToolHandle> create_startup_tools(
    const std::filesystem::path& cwd, const ToolFactories& factories);

}  // namespace vorl::core::tools
