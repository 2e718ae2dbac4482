// The wiki's folders under ~/.dazeruvuv/wiki, created at every start.
#pragma once

#include <expected>
#include <filesystem>

#include "base/files.hpp"

namespace vorl::core::config {

// ~/.dazeruvuv/wiki; creates nothing.
[[nodiscard]] std::filesystem::path wiki_root_dir();

// Creates the root, then `daily`, `concepts`, `sources`, `pages` and `raw`
// (mode 0700, existing folders kept); the first failure ends it.
[[nodiscard]] std::expected<void, base::FileError> ensure_wiki_dirs();

}  // namespace vorl::core::config
