// Shared file helpers of the read, write and edit tools.
#include "core/tools/file_access.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os_error.hpp"
#include "base/regular_file.hpp"
#include "base/try.hpp"

namespace vorl::core::tools {

// Gives the file tools one way to open and read files and to word their failures. Opening yields
// an owned descriptor, which a caller can pass on to the reading helpers; these use it without
// closing it. System errors, cancellation and entries that are not regular files all come back as
// a ToolFailure, and no state is kept between calls.
std::expected<void, ToolFailure> check_not_cancelled(const base::CancelToken& token) {
  if (token.is_cancelled()) return std::unexpected(ToolFailure(std::string(kCancelledText)));
  return {};
}

ToolFailure file_failure(std::string_view what, const std::filesystem::path& path, int err) {
  return ToolFailure(fmt::format("Failed to {} {}: {}", what, path.string(), std::strerror(err)),
                     base::os_error_text(err));
}

EntryInfo entry_info_of(const struct stat& info) {
  // The mask leaves the permission, set-id and sticky bits, so the file type is told only by the
  // two flags.
  return EntryInfo{.is_directory = S_ISDIR(info.st_mode),
                   .is_regular = S_ISREG(info.st_mode),
                   .size = static_cast<std::uintmax_t>(info.st_size),
                   .mode = static_cast<unsigned>(info.st_mode & 07777)};
}

ssize_t read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    // An interrupted read has delivered nothing and can simply be repeated. Any other error
    // returns -1 with errno still set for the caller.
    if (got >= 0 || errno != EINTR) return got;
  }
}

std::expected<base::UniqueFd, ToolFailure> open_regular_file(int dir_fd, const char* name,
                                                             int flags,
                                                             const std::filesystem::path& shown,
                                                             struct stat& info) {
  auto fd = base::open_regular_file(dir_fd, name, flags, info);
  if (fd) return std::move(*fd);
  // An `err` of 0 means that no system call failed and the entry was refused for its type.
  // Otherwise `opening` picks the verb for the message.
  if (fd.error().err != 0) {
    return std::unexpected(file_failure(fd.error().opening ? "open" : "read", shown, fd.error().err));
  }
  return std::unexpected(ToolFailure(
      fmt::format("Failed to read {}: {}", shown.string(), kNotRegularFile), std::string(kNotRegularFile)));
}

std::expected<std::string, ToolFailure> read_to_end(int fd, const std::filesystem::path& shown,
                                                    const base::CancelToken& token,
                                                    std::size_t max_bytes) {
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    VORL_TRY(check_not_cancelled(token));
    const ssize_t got = read_some(fd, buffer, sizeof buffer);
    // errno is passed on at once, before another call can overwrite it.
    if (got < 0) return std::unexpected(file_failure("read", shown, errno));
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
    // Tested after the append, so the result may exceed `max_bytes` by up to one chunk: with a
    // limit of 10, a 100-byte file can come back whole. Exactly `max_bytes` is not over the limit.
    if (bytes.size() > max_bytes) return bytes;
  }
}

}  // namespace vorl::core::tools
