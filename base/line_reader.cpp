// Chunked reading of a file's lines.
#include "base/line_reader.hpp"

#include <cstring>

#include "base/internal/posix_io.hpp"

namespace vorl::base {
namespace {

namespace fs = std::filesystem;
using internal::open_retrying;
using internal::os_error;
using internal::retry_eintr;

// Sets the starting buffer size, 1 MiB; refill also keeps at least half of this free for each
// read.
constexpr std::size_t kReadChunk = 1 << 20;

}  // namespace

LineReader::LineReader(fs::path path, UniqueFd fd)
    : path_(std::move(path)), fd_(std::move(fd)), buffer_(kReadChunk, '\0') {}

std::expected<LineReader, FileError> LineReader::open(const fs::path& path) {
  UniqueFd fd(open_retrying(path, O_RDONLY));
  if (!fd.valid()) return std::unexpected(os_error(errno, "open", path));
  return LineReader(path, std::move(fd));
}

// The returned view points into buffer_, and a later call may move or reallocate those bytes, so a
// line must be used or copied before the next call. The line feed is left out, but a carriage
// return stays.
std::expected<std::optional<std::string_view>, FileError> LineReader::next() {
  std::size_t searched = begin_;
  for (;;) {
    const void* found = std::memchr(buffer_.data() + searched, '\n', end_ - searched);
    if (found != nullptr) {
      const auto stop = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
      std::string_view line(buffer_.data() + begin_, stop - begin_);
      begin_ = stop + 1;
      return line;
    }
    if (eof_) {
      // A file ending in a line feed gives no extra empty line, while the b of "a\nb" is still
      // returned.
      if (begin_ == end_) return std::nullopt;
      std::string_view line(buffer_.data() + begin_, end_ - begin_);
      begin_ = end_;
      return line;
    }
    const std::size_t held = end_ - begin_;
    if (auto filled = refill(); !filled) return std::unexpected(filled.error());
    searched = held;  // the held bytes now start the buffer and hold no line feed
  }
}

std::expected<void, FileError> LineReader::refill() {
  // Keep the unfinished line at the front; grow only for a line longer than the buffer.
  const std::size_t held = end_ - begin_;
  if (begin_ > 0 && held > 0) std::memmove(buffer_.data(), buffer_.data() + begin_, held);
  begin_ = 0;
  end_ = held;
  // With 600000 bytes held, 448576 are free, less than 524288, so the buffer doubles. There is
  // thus room for every read, and a result of 0 can only mean the end of the file.
  if (buffer_.size() - end_ < kReadChunk / 2) buffer_.resize(buffer_.size() * 2);
  const ssize_t got = retry_eintr(
      [&] { return ::read(fd_.get(), buffer_.data() + end_, buffer_.size() - end_); });
  if (got < 0) return std::unexpected(os_error(errno, "read", path_));
  if (got == 0) eof_ = true;
  end_ += static_cast<std::size_t>(got);
  return {};
}

}  // namespace vorl::base
