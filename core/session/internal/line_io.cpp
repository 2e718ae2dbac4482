// POSIX calls behind the session line reader and writers, retried on EINTR.
// Writes go through the file seam so tests can make them fail.
#include "core/session/internal/line_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/files_seam.hpp"

namespace vorl::core::session::internal {
namespace {

namespace fs = std::filesystem;

// Moves session lines between files and memory with as few system calls as the buffers allow.
// LineReader holds unread bytes between two offsets of one buffer; next() searches them and calls
// refill() when no line feed is left. AtomicLineWriter gathers lines in memory, passes them to the
// temporary file when enough have piled up, and commit() must come last to put the result in
// place. append_line_on_fresh_line keeps no state and opens the file anew for each record. Failed
// system calls become a FileError through os_error.
constexpr std::size_t kReadChunk = 1 << 20;
// A threshold for flushing, not a limit: a longer line is still taken whole.
constexpr std::size_t kWriteChunk = 256 * 1024;

// The error number comes in by value, so formatting the message cannot disturb it.
base::FileError os_error(int err, std::string_view what, const fs::path& path) {
  std::error_code code(err, std::generic_category());
  return base::FileError{code, fmt::format("Failed to {} {}: {}", what, path.string(), code.message())};
}

// The call must report failure as -1 and set errno. It is repeated as a whole, which duplicates no
// data because an interrupted call that returns -1 has transferred nothing.
template <typename Call>
auto retry_eintr(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

std::expected<void, base::FileError> write_all(int fd, std::string_view data, const fs::path& path) {
  while (!data.empty()) {
    // A write may take only part of the data: if 100 of 300 bytes go out, the loop continues with
    // the other 200.
    const ssize_t written =
        retry_eintr([&] { return base::files_seam::calls().write(fd, data.data(), data.size()); });
    if (written < 0) return std::unexpected(os_error(errno, "write", path));
    // Zero bytes written sets no errno and would keep the loop running forever, so it is reported
    // as an I/O error.
    if (written == 0) return std::unexpected(os_error(EIO, "write", path));
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Whether the file behind `fd` is empty or ends in a line feed.
std::expected<bool, base::FileError> ends_on_fresh_line(int fd, const fs::path& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(os_error(errno, "inspect", path));
  // An empty file has no last byte; the read below would ask for offset -1.
  if (info.st_size == 0) return true;
  char last = 0;
  const ssize_t got = retry_eintr([&] { return ::pread(fd, &last, 1, info.st_size - 1); });
  if (got < 0) return std::unexpected(os_error(errno, "read", path));
  // If the file shrank after fstat, nothing is read and the answer is false, which costs at most
  // an empty line.
  return got == 1 && last == '\n';
}

}  // namespace

LineReader::LineReader(fs::path path, base::UniqueFd fd)
    : path_(std::move(path)), fd_(std::move(fd)), buffer_(kReadChunk, '\0') {}

std::expected<LineReader, base::FileError> LineReader::open(const fs::path& path) {
  base::UniqueFd fd(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd.valid()) return std::unexpected(os_error(errno, "open", path));
  return LineReader(path, std::move(fd));
}

std::expected<std::optional<std::string_view>, base::FileError> LineReader::next() {
  std::size_t searched = begin_;
  for (;;) {
    // On the first call both offsets are 0, so nothing is found and the buffer gets filled.
    const void* found = std::memchr(buffer_.data() + searched, '\n', end_ - searched);
    if (found != nullptr) {
      const auto stop = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
      // The view points into the buffer, which refill() shifts and may reallocate; that is why it
      // lasts only until the next call.
      std::string_view line(buffer_.data() + begin_, stop - begin_);
      begin_ = stop + 1;
      return line;
    }
    if (eof_) {
      // A final line feed leaves nothing over, so "a\n" gives one line and "a\nb" gives two.
      if (begin_ == end_) return std::nullopt;
      std::string_view line(buffer_.data() + begin_, end_ - begin_);
      begin_ = end_;
      return line;
    }
    // Measured before refill() moves the bytes: with offsets 100 and 150, 50 bytes land at the
    // front and the search resumes at 50 instead of scanning them again.
    const std::size_t held = end_ - begin_;
    if (auto filled = refill(); !filled) return std::unexpected(filled.error());
    searched = held;  // the held bytes now start the buffer and hold no line feed
  }
}

std::expected<void, base::FileError> LineReader::refill() {
  // Keep the unfinished line at the front; grow only for a line longer than the buffer.
  const std::size_t held = end_ - begin_;
  // The old and new ranges can overlap, which memmove allows and memcpy does not.
  if (begin_ > 0 && held > 0) std::memmove(buffer_.data(), buffer_.data() + begin_, held);
  begin_ = 0;
  end_ = held;
  // Keeps at least half a chunk free. With 600 KiB held in a 1 MiB buffer, 424 KiB are left, so it
  // doubles to 2 MiB. A full buffer would make read return 0, which would pass for the end of the
  // file.
  if (buffer_.size() - end_ < kReadChunk / 2) buffer_.resize(buffer_.size() * 2);
  const ssize_t got = retry_eintr(
      [&] { return ::read(fd_.get(), buffer_.data() + end_, buffer_.size() - end_); });
  if (got < 0) return std::unexpected(os_error(errno, "read", path_));
  if (got == 0) eof_ = true;
  end_ += static_cast<std::size_t>(got);
  return {};
}

std::expected<AtomicLineWriter, base::FileError> AtomicLineWriter::create(const fs::path& target) {
  fs::path dir = target.parent_path();
  // A bare file name has an empty parent path. The temporary file has to share the target's folder
  // because rename cannot cross file systems.
  if (dir.empty()) dir = ".";
  auto temp = base::create_temp_file(dir, fmt::format(".{}.tmp-", target.filename().string()));
  if (!temp) return std::unexpected(temp.error());
  return AtomicLineWriter(target, std::move(*temp));
}

std::expected<void, base::FileError> AtomicLineWriter::write_line(std::string_view line) {
  pending_.append(line);
  pending_.push_back('\n');
  // Success below the threshold means only that the line is held in memory; a write error can
  // surface at a later line or in commit().
  if (pending_.size() >= kWriteChunk) return flush();
  return {};
}

std::expected<void, base::FileError> AtomicLineWriter::flush() {
  auto written = write_all(temp_.fd(), pending_, temp_.path());
  pending_.clear();
  return written;
}

std::expected<void, base::FileError> AtomicLineWriter::commit() {
  if (auto flushed = flush(); !flushed) return flushed;
  // The sync comes before the rename, so the target's name is not given to content that has yet to
  // reach the disk.
  if (retry_eintr([&] { return base::files_seam::calls().fsync(temp_.fd()); }) != 0)
    return std::unexpected(os_error(errno, "sync", temp_.path()));
  if (base::files_seam::calls().rename(temp_.path().c_str(), target_.c_str()) != 0) {
    // Saved first, because building the message below may change errno.
    const int err = errno;
    return std::unexpected(
        os_error(err, fmt::format("rename {} to", temp_.path().string()), target_));
  }
  temp_.keep();  // it is the file now
  return {};
}

std::expected<void, base::FileError> append_line_on_fresh_line(const fs::path& path,
                                                               std::string_view line) {
  // Read access is needed to look at the last byte; O_APPEND places the write at the end of the
  // file as it is at that moment.
  base::UniqueFd fd(retry_eintr([&] {
    return ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, base::kPrivateFileMode);
  }));
  if (!fd.valid()) return std::unexpected(os_error(errno, "open", path));
  const auto fresh = ends_on_fresh_line(fd.get(), path);
  if (!fresh) return std::unexpected(fresh.error());
  std::string record;
  record.reserve(line.size() + 2);
  // After a torn "ab", the record "cd" is written as "\ncd\n", giving the lines "ab" and "cd".
  if (!*fresh) record.push_back('\n');
  record.append(line).push_back('\n');
  const ssize_t written = retry_eintr(
      [&] { return base::files_seam::calls().write(fd.get(), record.data(), record.size()); });
  if (written < 0) return std::unexpected(os_error(errno, "append to", path));
  // Finishing a short write with a second call could interleave with another
  // writer, so the partial record is reported; the next append starts afresh.
  if (static_cast<std::size_t>(written) != record.size()) {
    // A short write sets no errno, so the error is put together by hand with both byte counts.
    return std::unexpected(base::FileError{
        std::make_error_code(std::errc::io_error),
        fmt::format("Failed to append to {}: short write ({} of {} bytes)", path.string(), written,
                    record.size())});
  }
  // close(2) is not retried: on Linux the descriptor is gone even after EINTR.
  if (::close(fd.release()) != 0 && errno != EINTR)
    return std::unexpected(os_error(errno, "close", path));
  return {};
}

}  // namespace vorl::core::session::internal
