// Memory file references ("MEMORY.md", "memory/2025-03-14.md"): names
// relative to the identity folder, as the window lists and opens them.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/files.hpp"

namespace vorl::app::commands {

// The real path of the file `reference` names inside `identity_dir`. Both "/"
// and "\" separate its components. None, before anything is looked at, for a
// reference that is absolute, names a drive ("C:") or holds a ".." step; none
// too when nothing is there, or when the real path (links followed) is not
// inside the real identity folder. Other failures to resolve are errors.
// The answer is the path to open, so a link is never followed a second time.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, base::FileError> resolve_memory_reference(
    const std::filesystem::path& identity_dir, std::string_view reference);

}  // namespace vorl::app::commands
