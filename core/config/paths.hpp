// The folder tree under ~/.dazeruvuv: the agent folder shared by all
// identities and the folders of the current identity. Every operation computes
// its path afresh (the identity may change between calls) and creates nothing.
#pragma once

#include <filesystem>

namespace vorl::core::config {

// ~/.dazeruvuv/agent
[[nodiscard]] std::filesystem::path agent_dir();
[[nodiscard]] std::filesystem::path settings_path();
[[nodiscard]] std::filesystem::path models_config_path();

// agent folder / the current identity (read_current_identity)
[[nodiscard]] std::filesystem::path identity_dir();
[[nodiscard]] std::filesystem::path sessions_dir();
[[nodiscard]] std::filesystem::path export_dir();
[[nodiscard]] std::filesystem::path memory_dir();
[[nodiscard]] std::filesystem::path workdir_dir();

}  // namespace vorl::core::config
