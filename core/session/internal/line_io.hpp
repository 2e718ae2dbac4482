// File input and output for session files: a chunked line reader that hands
// out views into its buffer, a whole-file rewrite that streams lines into a
// temporary file and renames it over the old one, and a one-write append that
// always starts on a fresh line.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.hpp"

namespace vorl::core::session::internal {

// Reads a file line by line. A line is handed out without its line feed and
// stays valid until the next call; the last line may lack a line feed.
class LineReader {
 public:
  [[nodiscard]] static std::expected<LineReader, base::FileError> open(
      const std::filesystem::path& path);

  // The next line, none at the end of the file.
  [[nodiscard]] std::expected<std::optional<std::string_view>, base::FileError> next();

 private:
  LineReader(std::filesystem::path path, base::UniqueFd fd);
  [[nodiscard]] std::expected<void, base::FileError> refill();

  std::filesystem::path path_;
  base::UniqueFd fd_;
  std::string buffer_;
  std::size_t begin_ = 0;  // first byte not yet handed out
  std::size_t end_ = 0;    // end of the bytes read
  bool eof_ = false;
};

// A new content for `target`, written to a private temporary file in the same
// folder; commit() syncs it and renames it over `target`. Until then, and
// whenever a step fails, `target` is untouched and the temporary file is
// removed when the writer goes away.
class AtomicLineWriter {
 public:
  [[nodiscard]] static std::expected<AtomicLineWriter, base::FileError> create(
      const std::filesystem::path& target);

  // `line` and a line feed.
  [[nodiscard]] std::expected<void, base::FileError> write_line(std::string_view line);
  [[nodiscard]] std::expected<void, base::FileError> commit();

 private:
  AtomicLineWriter(std::filesystem::path target, base::TempFile temp)
      : target_(std::move(target)), temp_(std::move(temp)) {}
  [[nodiscard]] std::expected<void, base::FileError> flush();

  std::filesystem::path target_;
  base::TempFile temp_;
  std::string pending_;
};

// Appends `line` and a line feed to `path` (created 0600 when missing) in one
// write on an O_APPEND descriptor. When the file does not end in a line feed
// (a torn last line, a run of NUL bytes) a line feed goes first, so the new
// record never joins the damaged one.
[[nodiscard]] std::expected<void, base::FileError> append_line_on_fresh_line(
    const std::filesystem::path& path, std::string_view line);

}  // namespace vorl::core::session::internal
