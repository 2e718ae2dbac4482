// The user's home folder, under which ~/.dazeruvuv holds all of the program's
// own state.
#pragma once

#include <filesystem>
#include <optional>

namespace vorl::core::config {

inline constexpr const char* kNoHomeMessage = "Could not find home directory";

// $HOME when set and not empty, else the password database's entry for the
// current user; none when neither answers.
[[nodiscard]] std::optional<std::filesystem::path> find_home_dir();

// The home folder. Without one nothing of the program's state can be reached,
// so the process stops with "Could not find home directory".
[[nodiscard]] std::filesystem::path home_dir();

// ~/.dazeruvuv, the root of the program's state.
[[nodiscard]] std::filesystem::path state_root_dir();

}  // namespace vorl::core::config
