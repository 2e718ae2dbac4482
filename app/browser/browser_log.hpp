// The browser panel's logger.
#pragma once

#include "base/log.hpp"

namespace vorl::app::browser {

inline constexpr const char* kBrowserLogTarget = "vorl_agent_lib::browser";

inline auto browser_logger() { return base::log::get(kBrowserLogTarget); }

}  // namespace vorl::app::browser
