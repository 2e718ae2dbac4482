// File helpers over POSIX calls, retried on EINTR.
#include "base/files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/files_seam.hpp"

namespace vorl::base {

namespace files_seam {
Calls& calls() {
  static Calls table{::write, ::fsync, ::rename};
  return table;
}
}  // namespace files_seam

namespace {

namespace fs = std::filesystem;

FileError os_error(int err, std::string_view what, const fs::path& path) {
  std::error_code code(err, std::generic_category());
  return FileError{code, fmt::format("Failed to {} {}: {}", what, path.string(), code.message())};
}

template <typename Call>
auto retry_eintr(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

int open_retrying(const fs::path& path, int flags, mode_t mode = 0) {
  return retry_eintr([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
}

// Writes all of `data`, continuing after partial writes.
std::expected<void, FileError> write_all(int fd, std::string_view data, const fs::path& path) {
  while (!data.empty()) {
    ssize_t written =
        retry_eintr([&] { return files_seam::calls().write(fd, data.data(), data.size()); });
    if (written < 0) return std::unexpected(os_error(errno, "write", path));
    if (written == 0) return std::unexpected(os_error(EIO, "write", path));
    data.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

std::expected<void, FileError> close_checked(UniqueFd& fd, const fs::path& path) {
  // close(2) is not retried: on Linux the descriptor is gone even after EINTR.
  if (::close(fd.release()) != 0 && errno != EINTR) {
    return std::unexpected(os_error(errno, "close", path));
  }
  return {};
}

std::expected<void, FileError> write_synced(int fd, std::string_view content, unsigned mode,
                                            const fs::path& temp) {
  if (mode != kPrivateFileMode && ::fchmod(fd, mode) != 0) {
    return std::unexpected(os_error(errno, "set the mode of", temp));
  }
  if (auto written = write_all(fd, content, temp); !written) return written;
  if (retry_eintr([&] { return files_seam::calls().fsync(fd); }) != 0) {
    return std::unexpected(os_error(errno, "sync", temp));
  }
  return {};
}

std::expected<TempFile, FileError> make_temp(const fs::path& dir, std::string_view prefix,
                                             std::string_view suffix) {
  std::string pattern = (dir / fmt::format("{}XXXXXX{}", prefix, suffix)).string();
  int fd = retry_eintr(
      [&] { return ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC); });
  if (fd < 0) return std::unexpected(os_error(errno, "create a temporary file in", dir));
  return TempFile(fs::path(pattern), UniqueFd(fd));
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

TempFile::~TempFile() {
  fd_.reset();
  if (!keep_) ::unlink(path_.c_str());
}

std::expected<std::string, FileError> read_file(const fs::path& path) {
  UniqueFd fd(open_retrying(path, O_RDONLY));
  if (!fd.valid()) return std::unexpected(os_error(errno, "open", path));
  std::string content;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
    content.reserve(static_cast<size_t>(info.st_size));
  }
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = retry_eintr([&] { return ::read(fd.get(), buffer, sizeof buffer); });
    if (got < 0) return std::unexpected(os_error(errno, "read", path));
    if (got == 0) return content;
    content.append(buffer, static_cast<size_t>(got));
  }
}

std::expected<void, FileError> write_file_atomic(const fs::path& path, std::string_view content,
                                                 unsigned mode) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  auto temp = make_temp(dir, fmt::format(".{}.tmp-", path.filename().string()), "");
  if (!temp) return std::unexpected(temp.error());
  if (auto done = write_synced(temp->fd(), content, mode, temp->path()); !done) return done;
  if (files_seam::calls().rename(temp->path().c_str(), path.c_str()) != 0) {
    int err = errno;
    return std::unexpected(os_error(err, fmt::format("rename {} to", temp->path().string()), path));
  }
  temp->keep();  // it is the new file now
  return {};
}

std::expected<void, FileError> append_line(const fs::path& path, std::string_view line) {
  UniqueFd fd(open_retrying(path, O_WRONLY | O_APPEND | O_CREAT, kPrivateFileMode));
  if (!fd.valid()) return std::unexpected(os_error(errno, "open", path));
  std::string record;
  record.reserve(line.size() + 1);
  record.append(line).push_back('\n');
  ssize_t written = retry_eintr(
      [&] { return files_seam::calls().write(fd.get(), record.data(), record.size()); });
  if (written < 0) return std::unexpected(os_error(errno, "append to", path));
  // Finishing a short write with a second call could interleave with another
  // appender, so a partial record is reported instead.
  if (static_cast<size_t>(written) != record.size()) {
    return std::unexpected(
        FileError{std::make_error_code(std::errc::io_error),
                  fmt::format("Failed to append to {}: short write ({} of {} bytes)", path.string(),
                              written, record.size())});
  }
  return close_checked(fd, path);
}

std::expected<void, FileError> create_private_dirs(const fs::path& path) {
  fs::path prefix;
  for (const fs::path& part : path) {
    if (part.empty()) continue;  // the trailing slash of "a/b/"
    prefix /= part;
    if (::mkdir(prefix.c_str(), kPrivateDirMode) == 0) continue;
    int err = errno;
    struct stat info {};
    if (err == EEXIST && ::stat(prefix.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
      err = ENOTDIR;
    }
    return std::unexpected(os_error(err, "create the folder", prefix));
  }
  return {};
}

std::expected<UniqueFd, FileError> create_private_file(const fs::path& path) {
  UniqueFd fd(open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC, kPrivateFileMode));
  if (!fd.valid()) return std::unexpected(os_error(errno, "create", path));
  return fd;
}

std::expected<TempFile, FileError> create_temp_file(const fs::path& dir, std::string_view prefix,
                                                    std::string_view suffix) {
  return make_temp(dir, prefix, suffix);
}

std::expected<TempFile, FileError> create_temp_file(std::string_view prefix,
                                                    std::string_view suffix) {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec)
    return std::unexpected(FileError{ec, "Failed to find the temporary folder: " + ec.message()});
  return make_temp(dir, prefix, suffix);
}

}  // namespace vorl::base
