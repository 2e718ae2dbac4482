// Reading a whole file as UTF-8 text: bytes that are not UTF-8 are a read
// failure, as the settings, catalogue and memory readers require.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/files.hpp"

namespace vorl::core::config {

[[nodiscard]] std::expected<std::string, base::FileError> read_text_file(
    const std::filesystem::path& path);

// A std::filesystem failure in the file helpers' form: "Failed to {what} {path}: {reason}".
[[nodiscard]] base::FileError fs_failure(std::error_code code, std::string_view what,
                                         const std::filesystem::path& path);

// True when something (a file, folder or link, even a dangling one) is at `path`.
[[nodiscard]] bool entry_exists(const std::filesystem::path& path);

// True only when nothing is at `path` (ENOENT); other failures to look are
// not "missing", so a file that merely cannot be inspected is never replaced.
[[nodiscard]] bool is_missing(const std::filesystem::path& path);

}  // namespace vorl::core::config
