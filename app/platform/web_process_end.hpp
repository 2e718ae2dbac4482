// A view's web process can end under it (a crash, the system's memory limit,
// a kill) while the program goes on; the view then shows nothing until it
// loads its page again, which both the window's views do.
#pragma once

#include <string_view>

namespace vorl::app::platform {

// Why the engine says the process ended, for the log: "crashed", "exceeded
// the memory limit", "terminated by the program".
[[nodiscard]] std::string_view web_process_end_reason(int reason);

}  // namespace vorl::app::platform
