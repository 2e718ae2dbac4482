// Where the program's web views keep their website data: the front-end
// view's local storage, and the browser panel's profile (cookies, cache,
// Preferences), so both survive a restart.
#pragma once

#include <filesystem>
#include <optional>

namespace vorl::app::platform {

// $XDG_DATA_HOME (when absolute), else ~/.local/share; none when neither is
// known. Computed afresh on every call, as are the folders below.
[[nodiscard]] std::optional<std::filesystem::path> local_data_dir();

// local_data_dir()/dazeruvuv/frontend.
[[nodiscard]] std::filesystem::path frontend_web_data_dir();

// local_data_dir()/dazeruvuv/browser-data; none without a local data folder.
[[nodiscard]] std::optional<std::filesystem::path> browser_data_dir();

}  // namespace vorl::app::platform
