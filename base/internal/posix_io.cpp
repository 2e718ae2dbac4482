// POSIX call wrappers of the file helpers.
#include "base/internal/posix_io.hpp"

#include <fmt/format.h>

#include "base/files_seam.hpp"

namespace vorl::base::internal {

namespace fs = std::filesystem;

// The error number comes in as an argument, copied before path.string() and the formatting run,
// since those may change errno.
FileError os_error(int err, std::string_view what, const fs::path& path) {
  std::error_code code(err, std::generic_category());
  return FileError{code, fmt::format("Failed to {} {}: {}", what, path.string(), code.message())};
}

int open_retrying(const fs::path& path, int flags, mode_t mode) {
  // O_CLOEXEC is added to whatever flags the caller gives, so a program started by exec does not
  // inherit the descriptor.
  return retry_eintr([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
}

std::expected<void, FileError> write_all(int fd, std::string_view data, const fs::path& path) {
  while (!data.empty()) {
    ssize_t written =
        retry_eintr([&] { return files_seam::calls().write(fd, data.data(), data.size()); });
    if (written < 0) return std::unexpected(os_error(errno, "write", path));
    // A zero result makes no progress and sets no errno; without this exit the loop could spin
    // forever, so it is reported as EIO.
    if (written == 0) return std::unexpected(os_error(EIO, "write", path));
    // If 4 of 10 bytes were written, the next call starts at the fifth with 6 left.
    data.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

std::expected<void, FileError> close_checked(UniqueFd& fd, const fs::path& path) {
  // close(2) is not retried: on Linux the descriptor is gone even after EINTR.
  if (::close(fd.release()) != 0 && errno != EINTR) {
    return std::unexpected(os_error(errno, "close", path));
  }
  // Also reached after EINTR, which counts as closed.
  return {};
}

}  // namespace vorl::base::internal
