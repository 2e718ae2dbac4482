// Start-up initialisation of ~/.dazeruvuv: the folders, and the default files
// taken from the `defaults` folder beside the program.
#pragma once

#include <expected>
#include <filesystem>

#include "base/files.hpp"

namespace vorl::core::config {

// Creates the agent folder with `skills`, `tools` and `extensions`, the current
// identity's folder with `sessions`, `export`, `memory` and `workdir` (all mode
// 0700), fills in default files and creates the wiki folders. Stops at the
// first failure. Called once at start-up, before logging is set up.
[[nodiscard]] std::expected<void, base::FileError> init_config_dirs();

// Copies `settings.json`, `models.json` and `identities.json` into `agent_dir`
// when absent (identities.json is otherwise written as ["default"]), then
// merges the default folders `default`, `skills`, `extensions` and `tools`.
// Each entry comes from the first of defaults_candidates(program_file()) that
// holds it; the current folder is never searched.
[[nodiscard]] std::expected<void, base::FileError> ensure_default_config(
    const std::filesystem::path& agent_dir);

// Copies `source` into `target` recursively, adding only files that do not
// exist yet; links are skipped. Copied files are 0600, new folders 0700.
[[nodiscard]] std::expected<void, base::FileError> copy_default_dir(
    const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace vorl::core::config
