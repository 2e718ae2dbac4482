// What the file tools share: the cancellation failure, what is at a path,
// and reading a regular file (and only a regular file).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancel.hpp"
#include "base/files.hpp"
#include "base/regular_file.hpp"
#include "core/tools/tool.hpp"

namespace vorl::core::tools {

inline constexpr std::string_view kCancelledText = "Tool call cancelled";
inline constexpr std::string_view kNotRegularFile = base::kNotRegularFileText;

// Fails with kCancelledText once `token` is cancelled.
[[nodiscard]] std::expected<void, ToolFailure> check_not_cancelled(const base::CancelToken& token);

// "Failed to <what> <path>: <the system's text for err>", with the reason
// base::os_error_text(err).
[[nodiscard]] ToolFailure file_failure(std::string_view what, const std::filesystem::path& path,
                                       int err);

// What is at a path, from stat data that did not follow a final symlink.
struct EntryInfo {
  bool is_directory = false;
  bool is_regular = false;
  std::uintmax_t size = 0;
  unsigned mode = 0;
};
[[nodiscard]] EntryInfo entry_info_of(const struct stat& info);

// Opens `name` below `dir_fd` (AT_FDCWD for a plain path) for reading when
// it is a regular file; `flags` are added to the open (O_NOFOLLOW). The open
// does not block on a FIFO, and a FIFO, device or folder is refused before
// anything is read. `shown` names the file in failures; `info` receives its
// stat data.
[[nodiscard]] std::expected<base::UniqueFd, ToolFailure> open_regular_file(
    int dir_fd, const char* name, int flags, const std::filesystem::path& shown, struct stat& info);

// Reads `fd` to its end, or until more than `max_bytes` have come (so a
// caller that finds more knows the file is over its limit), looking at
// `token` between chunks.
[[nodiscard]] std::expected<std::string, ToolFailure> read_to_end(
    int fd, const std::filesystem::path& shown, const base::CancelToken& token,
    std::size_t max_bytes = SIZE_MAX);

// One read(2), retried on EINTR.
[[nodiscard]] ssize_t read_some(int fd, char* buffer, std::size_t size);

}  // namespace vorl::core::tools
