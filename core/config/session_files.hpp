// Collecting the session files (`*.jsonl`) below a sessions folder.
#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "base/files.hpp"

namespace vorl::core::config {

// Appends every file below `dir` whose extension is exactly "jsonl", depth
// first in listing order, unsorted. A `dir` that is not a folder adds nothing.
// Each folder is searched once, so a link back to an ancestor ends the descent.
// A listing failure ends the search with that error.
[[nodiscard]] std::expected<void, base::FileError> find_session_files(
    const std::filesystem::path& dir, std::vector<std::filesystem::path>& files);

}  // namespace vorl::core::config
