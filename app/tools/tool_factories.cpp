// The table of application tool factories.
#include "app/tools/tool_factories.hpp"

#include <memory>

#include "app/app_state.hpp"
#include "app/tools/browser_tool.hpp"
#include "app/tools/editor_tool.hpp"
#include "app/tools/shell_session_tool.hpp"
#include "core/wiki/wiki_tool.hpp"

namespace vorl::app::tools {

// Builds the table that maps a tool name to a function creating the tool; nothing is created until
// a builder calls the entry for a name it wants.
core::tools::ToolFactories application_tool_factories() {
  core::tools::ToolFactories factories;
  // One entry per application tool: factories["<name>"] = [] { return ...; };
  factories["bash"] = [] {
    // Without a stored handle the tool gets a default one. The slot is passed, not the session, so
    // the shell may start later.
    return std::make_shared<ShellSessionTool>(get_app_handle().value_or(AppHandle()),
                                              app_state().shell_session);
  };
  factories["wiki"] = [] { return std::make_shared<core::wiki::WikiTool>(); };
  factories["editor"] = [] { return std::make_shared<EditorTool>(); };
  factories["browser"] = [] { return std::make_shared<BrowserTool>(); };
  return factories;
}

}  // namespace vorl::app::tools
