// The table of application tool factories.
#include "app/tools/tool_factories.hpp"

#include <memory>

#include "core/wiki/wiki_tool.hpp"

namespace vorl::app::tools {

core::tools::ToolFactories application_tool_factories() {
  core::tools::ToolFactories factories;
  // One entry per application tool: factories["<name>"] = [] { return ...; };
  factories["wiki"] = [] { return std::make_shared<core::wiki::WikiTool>(); };
  return factories;
}

}  // namespace vorl::app::tools
