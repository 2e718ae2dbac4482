// Reading a whole file as UTF-8 text: bytes that are not UTF-8 are a read
// failure, as the settings, catalogue and memory readers require. A file is
// read up to the size it had when it was opened, so a reader never follows
// a file that another program keeps writing to.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/files.hpp"

namespace vorl::core::config {

// A file of more than `largest` bytes fails with EFBIG, unread.
[[nodiscard]] std::expected<std::string, base::FileError> read_text_file(
    const std::filesystem::path& path, std::uint64_t largest = base::kAnySize);

// The text of `path`, or none when nothing is there (ENOENT). Every other
// failure is an error, so a file that merely cannot be read never passes for
// a missing one (and is never replaced as if it were).
[[nodiscard]] std::expected<std::optional<std::string>, base::FileError> read_text_file_if_present(
    const std::filesystem::path& path, std::uint64_t largest = base::kAnySize);

// The cause alone, for error texts that name their subject themselves: the
// system's text for the errno ("No such file or directory (os error 2)"),
// "not a regular file" (a FIFO, a device), or "stream did not contain valid
// UTF-8".
[[nodiscard]] std::string failure_reason(const base::FileError& error);

// A std::filesystem failure in the file helpers' form: "Failed to {what} {path}: {reason}".
[[nodiscard]] base::FileError fs_failure(std::error_code code, std::string_view what,
                                         const std::filesystem::path& path);

// True when something (a file, folder or link, even a dangling one) is at `path`.
[[nodiscard]] bool entry_exists(const std::filesystem::path& path);

// True only when nothing is at `path` (ENOENT); other failures to look are
// not "missing", so a file that merely cannot be inspected is never replaced.
[[nodiscard]] bool is_missing(const std::filesystem::path& path);

}  // namespace vorl::core::config
