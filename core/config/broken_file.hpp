// Setting aside a configuration file that failed to load, so that saving the
// record in memory never destroys what the user had written.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/files.hpp"

namespace vorl::core::config {

// Renames `path` to "<name>.broken-<UTC time>" beside it and logs a warning
// with `reason` under `log_target`. Answers the new path.
[[nodiscard]] std::expected<std::filesystem::path, base::FileError> set_aside_broken_file(
    const std::filesystem::path& path, std::string_view reason, std::string_view log_target);

}  // namespace vorl::core::config
