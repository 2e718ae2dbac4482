// The tool-set builders.
#include "core/tools/tool_sets.hpp"

#include <set>
#include <string_view>

#include "base/log.hpp"
#include "core/code_analyzer/code_analyzer_tool.hpp"
#include "core/tools/bash_tool.hpp"
#include "core/tools/edit_tool.hpp"
#include "core/tools/read_tool.hpp"
#include "core/tools/tool_adapter.hpp"
#include "core/tools/write_tool.hpp"

namespace vorl::core::tools {

namespace fs = std::filesystem;

namespace {

// Turns tool names into tool objects and then into agent handles. A name is tried as a file tool
// first and then as an application tool; what cannot be made is logged and left out, so callers
// get a shorter list and no error. The by-name path then drops repeats and wraps the rest in
// adapters.
auto tool_sets_logger() { return base::log::get("vorl_ai_core::tools::tool_sets"); }

// Decides which warning a missing tool gets: a name listed here is "not available", any other is
// "unknown".
constexpr std::string_view kApplicationTools[] = {"bash", "wiki", "editor", "browser",
                                                  "code_analyzer"};

bool is_application_tool(std::string_view name) {
  for (const std::string_view known : kApplicationTools) {
    if (name == known) return true;
  }
  return false;
}

ToolHandle make_application_tool(std::string_view name, const ToolFactories& factories) {
  // An empty std::function counts as no factory, since calling it would throw. A registered
  // factory has the last word, even for "code_analyzer": if it returns null, the built-in one is
  // not tried.
  if (const auto found = factories.find(name); found != factories.end() && found->second) {
    return found->second();
  }
  if (name == "code_analyzer") return std::make_shared<code_analyzer::CodeAnalyzerTool>();
  return nullptr;
}

// Null means "not a file tool" and sends the caller on to the application tools. As this runs
// first, a factory registered as "read", "edit" or "write" is not consulted.
ToolHandle make_file_tool(std::string_view name, const fs::path& cwd) {
  if (name == "read") return std::make_shared<ReadTool>(cwd, kReadMaxBytes, kReadMaxLines);
  if (name == "edit") return std::make_shared<EditTool>(cwd);
  if (name == "write") return std::make_shared<WriteTool>(cwd);
  return nullptr;
}

}  // namespace

// The only builder here that makes a BashTool; in create_named_tools "bash" comes from the
// factories.
std::vector<ToolHandle> create_core_tools(const fs::path& cwd) {
  return {std::make_shared<ReadTool>(cwd, kReadMaxBytes, kReadMaxLines),
          std::make_shared<BashTool>(cwd, std::nullopt, kBashDefaultTimeoutSecs, false),
          std::make_shared<EditTool>(cwd), std::make_shared<WriteTool>(cwd)};
}

std::vector<ToolHandle> create_named_tools(const std::vector<std::string>& names,
                                           const fs::path& cwd, const ToolFactories& factories) {
  std::vector<ToolHandle> tools;
  for (const std::string& name : names) {
    ToolHandle tool = make_file_tool(name, cwd);
    if (!tool && is_application_tool(name)) {
      tool = make_application_tool(name, factories);
      if (!tool) {
        tool_sets_logger()->warn("Tool not available: {}", name);
        continue;
      }
    }
    if (!tool) {
      tool_sets_logger()->warn("Unknown tool name: {}", name);
      continue;
    }
    tools.push_back(std::move(tool));
  }
  return tools;
}

std::vector<ToolHandle> keep_first_of_each_name(std::vector<ToolHandle> tools) {
  std::vector<ToolHandle> kept;
  std::set<std::string, std::less<>> seen;
  for (ToolHandle& tool : tools) {
    // The set stores its own copy of the name, so it does not depend on the tool, which is moved
    // on below. The handles must not be null.
    if (!seen.emplace(tool->name()).second) {
      tool_sets_logger()->warn("Duplicate tool name: {} (the first one is kept)", tool->name());
      continue;
    }
    kept.push_back(std::move(tool));
  }
  return kept;
}

std::vector<agent::AgentToolHandle> create_tools_by_name(const std::vector<std::string>& names,
                                                         const fs::path& cwd,
                                                         const ToolFactories& factories) {
  // Repeats are removed after building, so a name given twice has its tool made twice and the
  // second one discarded.
  return wrap_tools_in_adapters(keep_first_of_each_name(create_named_tools(names, cwd, factories)));
}

std::vector<agent::AgentToolHandle> create_startup_tools(const fs::path& cwd,
                                                         const ToolFactories& factories) {
  const std::vector<std::string> names(std::begin(kStartupToolNames), std::end(kStartupToolNames));
  return create_tools_by_name(names, cwd, factories);
}

}  // namespace vorl::core::tools
