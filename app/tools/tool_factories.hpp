// The application's tools for the core tool-set builders, by tool name. Each
// factory reaches what its tool needs (the shell session, the application
// handle, the browser host) through app_state() and get_app_handle() when it
// runs, so the table itself holds nothing.
#pragma once

#include "core/tools/tool_sets.hpp"

namespace vorl::app::tools {

// A fresh table on each call. A tool joins with one entry in the .cpp; a name
// without an entry is logged as not available and left out of the set.
[[nodiscard]] core::tools::ToolFactories application_tool_factories();

}  // namespace vorl::app::tools
