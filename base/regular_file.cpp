// O_NONBLOCK makes the open of a FIFO return at once; for a regular file the
// flag changes nothing, so the descriptor is read as it is.
#include "base/regular_file.hpp"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "base/internal/posix_io.hpp"

namespace vorl::base {
namespace {

class NotRegularCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "vorl.file_kind"; }
  [[nodiscard]] std::string message(int) const override {
    return std::string(kNotRegularFileText);
  }
};

}  // namespace

std::expected<UniqueFd, RegularOpenError> open_regular_file(int dir_fd, const char* name,
                                                            int flags, struct stat& info) {
  UniqueFd fd(internal::retry_eintr(
      [&] { return ::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags); }));
  if (!fd.valid()) return std::unexpected(RegularOpenError{true, errno});
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(RegularOpenError{false, errno});
  if (S_ISDIR(info.st_mode)) return std::unexpected(RegularOpenError{false, EISDIR});
  if (!S_ISREG(info.st_mode)) return std::unexpected(RegularOpenError{false, 0});
  return fd;
}

std::error_code not_regular_file_error() {
  static const NotRegularCategory category;
  return {1, category};
}

}  // namespace vorl::base
