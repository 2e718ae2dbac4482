// The POSIX call wrappers shared by the file helpers: EINTR retries, error
// values naming the path, whole writes through the file seam.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <filesystem>
#include <string_view>

#include "base/files.hpp"

namespace vorl::base::internal {

// "Failed to <what> <path>: <system text>" with the errno value.
[[nodiscard]] FileError os_error(int err, std::string_view what, const std::filesystem::path& path);

template <typename Call>
auto retry_eintr(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

[[nodiscard]] int open_retrying(const std::filesystem::path& path, int flags, mode_t mode = 0);

// Writes all of `data`, continuing after partial writes.
[[nodiscard]] std::expected<void, FileError> write_all(int fd, std::string_view data,
                                                       const std::filesystem::path& path);

// Closes `fd`, reporting what close(2) reports.
[[nodiscard]] std::expected<void, FileError> close_checked(UniqueFd& fd,
                                                           const std::filesystem::path& path);

}  // namespace vorl::base::internal
