// A file read line by line through a buffer of its own, for files too large
// to hold whole: lines are handed out as views into that buffer.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.hpp"

namespace vorl::base {

// Reads a file line by line. A line is handed out without its line feed and
// stays valid until the next call; the last line may lack a line feed.
class LineReader {
 public:
  [[nodiscard]] static std::expected<LineReader, FileError> open(
      const std::filesystem::path& path);

  // The next line, none at the end of the file.
  [[nodiscard]] std::expected<std::optional<std::string_view>, FileError> next();

 private:
  LineReader(std::filesystem::path path, UniqueFd fd);
  [[nodiscard]] std::expected<void, FileError> refill();

  std::filesystem::path path_;
  UniqueFd fd_;
  std::string buffer_;
  std::size_t begin_ = 0;  // first byte not yet handed out
  std::size_t end_ = 0;    // end of the bytes read
  bool eof_ = false;
};

}  // namespace vorl::base
