// The table of application tool factories.
#include "app/tools/tool_factories.hpp"

namespace vorl::app::tools {

core::tools::ToolFactories application_tool_factories() {
  core::tools::ToolFactories factories;
  // One entry per application tool: factories["<name>"] = [] { return ...; };
  return factories;
}

}  // namespace vorl::app::tools
