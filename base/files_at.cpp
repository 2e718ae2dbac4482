// Temporary files beside the target, named ".<name>.tmp-<random>" so that no
// reader that looks for an extension takes one for the real file.
#include "base/files_at.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "base/files_seam.hpp"
#include "base/internal/posix_io.hpp"
#include "base/utf8.hpp"

namespace vorl::base {
namespace {

using internal::os_error;
using internal::retry_eintr;

constexpr std::size_t kTempNameStem = 200;  // keeps the temporary name under NAME_MAX
constexpr int kTempAttempts = 16;

std::string random_suffix() {
  static std::atomic<std::uint64_t> fallback{0};
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    value = (static_cast<std::uint64_t>(::getpid()) << 32) + fallback++;  // O_EXCL still guards
  }
  return fmt::format("{:012x}", value & 0xFFFF'FFFF'FFFFu);
}

// A temporary file in `dir_fd`, removed again unless released.
class TempAt {
 public:
  TempAt(int dir_fd, std::string name, UniqueFd fd)
      : dir_fd_(dir_fd), name_(std::move(name)), fd_(std::move(fd)) {}
  TempAt(TempAt&& other) noexcept
      : dir_fd_(other.dir_fd_),
        name_(std::move(other.name_)),
        fd_(std::move(other.fd_)),
        released_(std::exchange(other.released_, true)) {}
  TempAt& operator=(TempAt&&) = delete;
  ~TempAt() {
    if (!released_) ::unlinkat(dir_fd_, name_.c_str(), 0);
  }
  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] int fd() const { return fd_.get(); }
  void release() { released_ = true; }

 private:
  int dir_fd_;
  std::string name_;
  UniqueFd fd_;
  bool released_ = false;
};

std::expected<TempAt, FileError> make_temp_at(int dir_fd, std::string_view name, unsigned mode,
                                              const std::filesystem::path& shown) {
  const std::string stem(truncate_utf8(name, kTempNameStem));
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    std::string temp = fmt::format(".{}.tmp-{}", stem, random_suffix());
    const int fd = retry_eintr([&] {
      return ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      mode);
    });
    if (fd >= 0) return TempAt(dir_fd, std::move(temp), UniqueFd(fd));
    if (errno != EEXIST) break;
  }
  return std::unexpected(os_error(errno, "write", shown));
}

// The content written and synced, so that a crash after the rename or link
// cannot leave an empty or partial file under the real name.
std::expected<void, FileError> fill(const TempAt& temp, std::string_view content,
                                    const std::filesystem::path& shown) {
  if (auto written = internal::write_all(temp.fd(), content, shown); !written) return written;
  if (retry_eintr([&] { return files_seam::calls().fsync(temp.fd()); }) != 0) {
    return std::unexpected(os_error(errno, "sync", shown));
  }
  return {};
}

}  // namespace

std::expected<void, FileError> replace_file_at(int dir_fd, std::string_view name,
                                               std::string_view content, ReplaceMode mode,
                                               const std::filesystem::path& shown) {
  auto temp = make_temp_at(dir_fd, name, mode.keep ? kPrivateFileMode : mode.create_mode, shown);
  if (!temp) return std::unexpected(temp.error());
  if (mode.keep && ::fchmod(temp->fd(), *mode.keep) != 0) {
    return std::unexpected(os_error(errno, "write", shown));
  }
  if (auto filled = fill(*temp, content, shown); !filled) return filled;
  const std::string target(name);
  if (files_seam::calls().renameat(dir_fd, temp->name().c_str(), dir_fd, target.c_str()) != 0) {
    return std::unexpected(os_error(errno, "write", shown));
  }
  temp->release();
  return {};
}

std::expected<void, FileError> create_file_at(int dir_fd, std::string_view name,
                                              std::string_view content, unsigned mode,
                                              const std::filesystem::path& shown) {
  auto temp = make_temp_at(dir_fd, name, mode, shown);
  if (!temp) return std::unexpected(temp.error());
  if (auto filled = fill(*temp, content, shown); !filled) return filled;
  const std::string target(name);
  if (files_seam::calls().linkat(dir_fd, temp->name().c_str(), dir_fd, target.c_str(), 0) != 0) {
    return std::unexpected(os_error(errno, "write", shown));
  }
  return {};  // the temporary name goes; the linked name stays
}

}  // namespace vorl::base
