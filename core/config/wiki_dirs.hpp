// The wiki's folders under ~/.dazeruvuv/wiki, created at every start.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "base/files.hpp"

namespace vorl::core::config {

// ~/.dazeruvuv/wiki; creates nothing.
[[nodiscard]] std::filesystem::path wiki_root_dir();

// The same for the wiki's operations, which answer kNoHomeMessage instead of
// ending the process: none when there is no home folder.
[[nodiscard]] std::optional<std::filesystem::path> find_wiki_root_dir();

// Creates the root, then `daily`, `concepts`, `sources`, `pages` and `raw`
// (mode 0700, existing folders kept); the first failure ends it.
[[nodiscard]] std::expected<void, base::FileError> ensure_wiki_dirs();

}  // namespace vorl::core::config
