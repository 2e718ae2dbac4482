// The script every top-level document of the panel runs before its own
// scripts, in two parts: the window.open replacement in the page's world,
// where the page's calls meet it, and in the panel's own world (out of the
// page's reach) the link listeners and `window.VORL_BROWSER`, whose members
// list, act on and read the page. Answers go to the panel's result handler
// as one JSON text, {"cmd", "id", "args"}.
#pragma once

#include <string_view>
#include <vector>

#include "app/browser/browser_host.hpp"

namespace vorl::app::browser {

// Runs in the page's world.
[[nodiscard]] std::string_view open_guard_script();
// Runs in kPageWorld.
[[nodiscard]] std::string_view helper_script();

// Both, as a view is given them.
[[nodiscard]] std::vector<UserScript> page_user_scripts();

}  // namespace vorl::app::browser
