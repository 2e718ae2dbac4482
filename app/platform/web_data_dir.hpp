// Where the front-end view keeps its website data (local storage), so that
// the page's own settings survive a restart.
#pragma once

#include <filesystem>

namespace vorl::app::platform {

// $XDG_DATA_HOME (when absolute) or ~/.local/share, then dazeruvuv/frontend.
// Computed afresh on every call.
[[nodiscard]] std::filesystem::path frontend_web_data_dir();

}  // namespace vorl::app::platform
