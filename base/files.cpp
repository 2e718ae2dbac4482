// File helpers over POSIX calls, retried on EINTR.
#include "base/files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/files_at.hpp"
#include "base/files_seam.hpp"
#include "base/internal/posix_io.hpp"
#include "base/regular_file.hpp"
#include "base/writer_temps.hpp"

namespace vorl::base {

namespace files_seam {
// One table for the whole process, built on first use and returned by reference, so a changed
// entry takes effect at the next call made through it. The entries are given by position and must
// keep the order of the fields in Calls.
Calls& calls() {
  static Calls table{::write, ::fsync, ::rename, ::renameat, ::linkat, ::syncfs, ::read};
  return table;
}
}  // namespace files_seam

namespace {

namespace fs = std::filesystem;
using internal::close_checked;
using internal::open_retrying;
using internal::os_error;
using internal::retry_eintr;
using internal::write_all;

// The size at which AtomicFileWriter stops gathering writes and passes them to the file.
constexpr std::size_t kWriteChunk = 256 * 1024;

// Whether the file behind `fd` is empty or ends in a line feed.
std::expected<bool, FileError> ends_on_fresh_line(int fd, const fs::path& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(os_error(errno, "inspect", path));
  // An empty file has no line to join, and returning here also keeps the offset below from
  // becoming -1.
  if (info.st_size == 0) return true;
  char last = 0;
  const ssize_t got = retry_eintr([&] { return ::pread(fd, &last, 1, info.st_size - 1); });
  if (got < 0) return std::unexpected(os_error(errno, "read", path));
  // If the file shrank after fstat, pread gives 0 bytes and the answer is false: the caller then
  // adds a line feed that may be spare, rather than risk joining two lines.
  return got == 1 && last == '\n';
}

std::expected<TempFile, FileError> make_temp(const fs::path& dir, std::string_view prefix,
                                             std::string_view suffix) {
  // mkostemps overwrites the six X in place, so this must be a writable string, and afterwards it
  // holds the real path. The suffix length tells it where the X end: with ".txt" it skips the last
  // 4 bytes.
  std::string pattern = (dir / fmt::format("{}XXXXXX{}", prefix, suffix)).string();
  int fd = retry_eintr(
      [&] { return ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC); });
  if (fd < 0) return std::unexpected(os_error(errno, "create a temporary file in", dir));
  return TempFile(fs::path(pattern), UniqueFd(fd));
}

// `path` open for reading when it is a regular file; `info` receives its stat data.
std::expected<UniqueFd, FileError> open_for_reading(const fs::path& path, struct stat& info) {
  auto fd = open_regular_file(AT_FDCWD, path.c_str(), 0, info);
  if (fd) return std::move(*fd);
  const RegularOpenError& error = fd.error();
  // An `err` of 0 marks a file refused for its type, where there is no errno to report; otherwise
  // `opening` picks the verb for the message.
  if (error.err == 0) {
    return std::unexpected(
        FileError{not_regular_file_error(),
                  fmt::format("Failed to read {}: {}", path.string(), kNotRegularFileText)});
  }
  return std::unexpected(os_error(error.err, error.opening ? "open" : "read", path));
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // On self-assignment reset() would close the descriptor that is about to be kept.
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
  // Forgetting the number keeps a second reset(), or the destructor, from closing a descriptor
  // that has since been given the same number.
  fd_ = -1;
}

TempFile::~TempFile() {
  fd_.reset();
  // A moved-from TempFile has keep_ set by the move constructor, so only the object that now owns
  // the file unlinks it.
  if (!keep_) ::unlink(path_.c_str());
}

std::expected<std::string, FileError> read_file(const fs::path& path) {
  struct stat info {};
  auto fd = open_for_reading(path, info);
  if (!fd) return std::unexpected(std::move(fd).error());
  std::string content;
  // The size is only a hint for the reservation. The loop runs to end of file, so a file that
  // reports size 0 but has content, or grows meanwhile, is still read to its end.
  if (info.st_size > 0) content.reserve(static_cast<size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = retry_eintr([&] { return ::read(fd->get(), buffer, sizeof buffer); });
    if (got < 0) return std::unexpected(os_error(errno, "read", path));
    if (got == 0) return content;
    content.append(buffer, static_cast<size_t>(got));
  }
}

std::expected<std::string, FileError> read_file_as_opened(const fs::path& path,
                                                          std::uint64_t largest) {
  struct stat info {};
  auto fd = open_for_reading(path, info);
  if (!fd) return std::unexpected(std::move(fd).error());
  // The size from the open descriptor is fixed here and bounds both the buffer and the loop, so
  // bytes appended later are not read.
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  if (size > largest) return std::unexpected(os_error(EFBIG, "read", path));
  std::string content(static_cast<size_t>(size), '\0');
  std::size_t filled = 0;
  while (filled < content.size()) {
    const ssize_t got = retry_eintr([&] {
      return files_seam::calls().read(fd->get(), content.data() + filled, content.size() - filled);
    });
    if (got < 0) return std::unexpected(os_error(errno, "read", path));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // Cuts off the zero bytes left when the file ended early: with size 100 and only 60 bytes read,
  // 60 remain.
  content.resize(filled);
  return content;
}

std::expected<AtomicFileWriter, FileError> AtomicFileWriter::create(const fs::path& target,
                                                                   unsigned mode) {
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  UniqueFd folder(open_retrying(dir, O_PATH | O_DIRECTORY));
  if (!folder.valid()) return std::unexpected(os_error(errno, "create a temporary file in", dir));
  const std::string name = target.filename().string();
  // A new name is never rewritten again, so its leftovers would stay: a
  // first write clears those of every name in the folder.
  struct stat info {};
  // Links are not followed, so a dangling link counts as an existing name. Any error but ENOENT
  // also counts as existing, which keeps the clean-up to the narrower scope.
  const bool is_new = ::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
                      errno == ENOENT;
  remove_dead_writer_temps(folder.get(), name, is_new ? TempScope::Folder : TempScope::Target);
  auto made = create_writer_temp(folder.get(), name, kPrivateFileMode);
  if (!made) return std::unexpected(os_error(made.error(), "create a temporary file in", dir));
  TempFile temp(dir / made->name, std::move(made->fd));
  // The file starts private and gets its wider or narrower mode here, while still empty. fchmod
  // sets the exact bits, without the umask. On failure `temp` removes the file as it goes out of
  // scope.
  if (mode != kPrivateFileMode && ::fchmod(temp.fd(), mode) != 0)
    return std::unexpected(os_error(errno, "set the mode of", temp.path()));
  return AtomicFileWriter(target, std::move(temp));
}

// Gathers small pieces and writes through once the total reaches kWriteChunk (262144). With 200000
// bytes pending, 50000 more are only appended; a further 20000 would make 270000, so the 250000
// are flushed and the 20000 written directly. The flush must come first to keep the bytes in
// order.
std::expected<void, FileError> AtomicFileWriter::write(std::string_view data) {
  if (pending_.size() + data.size() < kWriteChunk) {
    pending_.append(data);
    return {};
  }
  if (auto flushed = flush(); !flushed) return flushed;
  return write_all(temp_.fd(), data, temp_.path());
}

std::expected<void, FileError> AtomicFileWriter::write_line(std::string_view line) {
  if (auto written = write(line); !written) return written;
  return write("\n");
}

std::expected<void, FileError> AtomicFileWriter::flush() {
  auto written = write_all(temp_.fd(), pending_, temp_.path());
  pending_.clear();
  return written;
}

// The order matters: the gathered bytes go out, then fsync puts them on disk, and only then does
// rename expose them under the target name. Renaming first could leave a truncated target after a
// crash.
std::expected<void, FileError> AtomicFileWriter::commit() {
  if (auto flushed = flush(); !flushed) return flushed;
  if (retry_eintr([&] { return files_seam::calls().fsync(temp_.fd()); }) != 0)
    return std::unexpected(os_error(errno, "sync", temp_.path()));
  if (files_seam::calls().rename(temp_.path().c_str(), target_.c_str()) != 0) {
    // Saved at once, because building the message below may change errno.
    const int err = errno;
    return std::unexpected(
        os_error(err, fmt::format("rename {} to", temp_.path().string()), target_));
  }
  temp_.keep();  // it is the file now
  return {};
}

std::expected<void, FileError> write_file_atomic(const fs::path& path, std::string_view content,
                                                 unsigned mode) {
  auto out = AtomicFileWriter::create(path, mode);
  if (!out) return std::unexpected(out.error());
  // Returning without commit() destroys the writer, which removes its temporary and leaves `path`
  // as it was.
  if (auto written = out->write(content); !written) return written;
  return out->commit();
}

std::expected<void, FileError> write_new_file(const fs::path& path, std::string_view content,
                                              unsigned mode) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  UniqueFd folder(open_retrying(dir, O_PATH | O_DIRECTORY));
  if (!folder.valid()) return std::unexpected(os_error(errno, "create a temporary file in", dir));
  // From here on the folder descriptor and the bare name locate the file; the full `path` is
  // passed only to be shown in errors.
  return create_file_at(folder.get(), path.filename().string(), content, mode, path);
}

std::expected<void, FileError> append_line(const fs::path& path, std::string_view line,
                                           LineStart start) {
  // Fresh has to read the last byte through this same descriptor, so write-only access would not
  // do.
  const int access = start == LineStart::Fresh ? O_RDWR : O_WRONLY;
  UniqueFd fd(open_retrying(path, access | O_APPEND | O_CREAT, kPrivateFileMode));
  if (!fd.valid()) return std::unexpected(os_error(errno, "open", path));
  std::string record;
  // Room for the line plus at most two line feeds, one before and one after.
  record.reserve(line.size() + 2);
  if (start == LineStart::Fresh) {
    const auto fresh = ends_on_fresh_line(fd.get(), path);
    if (!fresh) return std::unexpected(fresh.error());
    // The repair goes into the same record as the line, so both reach the file in one write: after
    // a file ending in "abc", the line "x" is written as "\nx\n".
    if (!*fresh) record.push_back('\n');
  }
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

// Walks the path from the top and tries mkdir on each prefix: "/a/b" gives "/", "/a" and "/a/b".
// Trying first and looking only on EEXIST means that a folder made meanwhile by another process is
// accepted. An empty path does nothing and succeeds.
std::expected<void, FileError> create_private_dirs(const fs::path& path) {
  fs::path prefix;
  for (const fs::path& part : path) {
    if (part.empty()) continue;  // the trailing slash of "a/b/"
    prefix /= part;
    if (::mkdir(prefix.c_str(), kPrivateDirMode) == 0) continue;
    int err = errno;
    struct stat info {};
    // stat follows links, so a link to a folder passes. Anything else under that name becomes
    // ENOTDIR; if stat itself fails, as on a dangling link, EEXIST is reported.
    if (err == EEXIST && ::stat(prefix.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
      err = ENOTDIR;
    }
    return std::unexpected(os_error(err, "create the folder", prefix));
  }
  return {};
}

std::expected<UniqueFd, FileError> create_private_file(const fs::path& path) {
  // The mode applies only when open creates the file; one that exists keeps its own mode and loses
  // its content at once.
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
  // The overload with an error code returns the failure as a value instead of throwing.
  fs::path dir = fs::temp_directory_path(ec);
  if (ec)
    return std::unexpected(FileError{ec, "Failed to find the temporary folder: " + ec.message()});
  return make_temp(dir, prefix, suffix);
}

}  // namespace vorl::base
