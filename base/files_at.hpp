// Whole-file writes inside a folder held open as a descriptor, so that the
// folder a caller checked is the folder written: a replacement through a
// synced temporary file renamed over the old one, and a creation that links
// the finished file in and so never replaces anything.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/files.hpp"

namespace vorl::base {

// The permission bits of a replaced file.
struct ReplaceMode {
  unsigned create_mode = kPrivateFileMode;  // a new file: these bits less the umask
  std::optional<unsigned> keep;             // an existing file: exactly these bits
};

// Replaces `name` in `dir_fd` with `content`. Until the rename, and whenever
// a step fails, the old file is whole and the temporary file is removed.
// `shown` names the file in the error.
[[nodiscard]] std::expected<void, FileError> replace_file_at(int dir_fd, std::string_view name,
                                                             std::string_view content,
                                                             ReplaceMode mode,
                                                             const std::filesystem::path& shown);

// Creates `name` in `dir_fd` with `content` and `mode` (less the umask); the
// file appears whole or not at all. Fails with EEXIST, touching nothing,
// when something already has that name.
[[nodiscard]] std::expected<void, FileError> create_file_at(int dir_fd, std::string_view name,
                                                            std::string_view content, unsigned mode,
                                                            const std::filesystem::path& shown);

}  // namespace vorl::base
