// Reading and writing single pages beneath the wiki root. A write goes to a
// synced temporary file in the page's folder that is renamed over the page,
// so a failure or a crash leaves the old page whole; the daily note is
// linked in, so two first calls of a day never overwrite each other.
#pragma once

#include <ctime>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/wiki/wiki_root.hpp"

namespace vorl::core::wiki {

inline constexpr std::string_view kNotRegularText = "not a regular file";
inline constexpr std::string_view kNotUtf8Text = "stream did not contain valid UTF-8";

// Why a regular-file read failed: an errno value, or not a regular file.
struct ReadProblem {
  int err = 0;
  bool not_regular = false;
};
// "Is a directory (os error 21)", "not a regular file", …
[[nodiscard]] std::string read_problem_text(const ReadProblem& problem);

// The whole content of `fd` when it is a regular file (a folder gives
// EISDIR). The descriptor should be open with O_NONBLOCK, so that a FIFO is
// refused instead of waited on.
[[nodiscard]] std::expected<std::string, ReadProblem> read_regular_file(int fd);
// The same into `out`, whose storage is reused.
[[nodiscard]] std::expected<void, ReadProblem> read_regular_into(int fd, std::string& out);

enum class PageReadFailure {
  Missing,  // nothing is there, or the path leaves the wiki
  Read,     // a folder, a FIFO, an unreadable file, or bytes that are not UTF-8
};
struct PageReadError {
  PageReadFailure kind;
  std::string reason;  // for Read
};
[[nodiscard]] std::expected<std::string, PageReadError> read_page(const WikiRoot& root,
                                                                  std::string_view rel);

enum class PageWriteFailure { LeavesWiki, CreateFolder, Write };
struct PageWriteError {
  PageWriteFailure kind;
  std::string reason;  // the system's text, for CreateFolder and Write
};

// Writes `content` as the page `rel`, making its missing folders. A link
// inside the wiki is written through; a new page gets mode 0600 and an
// existing one keeps its mode.
[[nodiscard]] std::expected<void, PageWriteError> write_page(const WikiRoot& root,
                                                             std::string_view rel,
                                                             std::string_view content);

// write_page under the root folder at `root`, which is made when missing
// (a path that leaves the wiki is refused first, making nothing).
[[nodiscard]] std::expected<void, PageWriteError> write_page_under(
    const std::filesystem::path& root, std::string_view rel, std::string_view content);

// The text of a failed write: "{what}: path leaves the wiki: {shown}",
// "Failed to create directory: {reason}" or "{what}: {reason}".
[[nodiscard]] std::string page_write_failure_text(const PageWriteError& error,
                                                  std::string_view what, std::string_view shown);

enum class DailyNote { Created, AlreadyThere };

// Creates the note of `date` with `content` unless something has its name;
// the root folder at `root` is made when missing.
[[nodiscard]] std::expected<DailyNote, PageWriteError> create_daily_note(
    const std::filesystem::path& root, const std::tm& date, std::string_view content);

}  // namespace vorl::core::wiki
