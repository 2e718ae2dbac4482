// File helpers with the guarantees the stores rely on: whole-file rewrites that
// are atomic, one-write line appends, private files and folders, private
// temporary files. Every failure is a value carrying the OS message and the path.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace vorl::base {

inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kPrivateDirMode = 0700;

struct FileError {
  std::error_code code;  // the errno value, for callers that treat "not found" apart
  std::string message;   // "Failed to open /a/b: No such file or directory"
};

// Owns a file descriptor and closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// A temporary file created exclusively with mode 0600. It is removed on
// destruction unless keep() was called.
class TempFile {
 public:
  TempFile(std::filesystem::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  TempFile(TempFile&& other) noexcept
      : path_(std::move(other.path_)),
        fd_(std::move(other.fd_)),
        keep_(std::exchange(other.keep_, true)) {}
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] int fd() const { return fd_.get(); }
  void keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  UniqueFd fd_;
  bool keep_ = false;
};

// The whole content of the regular file at `path` (links followed). A FIFO,
// device or socket is refused without waiting or reading, with the code
// not_regular_file_error() (base/regular_file.hpp); a folder gives EISDIR.
[[nodiscard]] std::expected<std::string, FileError> read_file(const std::filesystem::path& path);

inline constexpr std::uint64_t kAnySize = UINT64_MAX;

// The same, but only up to the size the file had when it was opened: a file
// that another program keeps writing to is not followed (one that shrinks
// meanwhile ends where it ends). A file of more than `largest` bytes fails
// with EFBIG before a byte of it is read.
[[nodiscard]] std::expected<std::string, FileError> read_file_as_opened(
    const std::filesystem::path& path, std::uint64_t largest = kAnySize);

// A new content for `target`, streamed into a temporary file in the same
// folder (mode `mode`); commit() syncs it and renames it over `target`. Until
// then, and whenever a step fails, `target` is untouched, and the temporary
// file is removed when the writer goes away without a commit. Creating the
// writer first removes the temporaries that killed rewrites of `target` left
// (of every name in the folder when `target` is new): see base/writer_temps.hpp.
class AtomicFileWriter {
 public:
  [[nodiscard]] static std::expected<AtomicFileWriter, FileError> create(
      const std::filesystem::path& target, unsigned mode = kPrivateFileMode);

  [[nodiscard]] std::expected<void, FileError> write(std::string_view data);
  // `line` and a line feed.
  [[nodiscard]] std::expected<void, FileError> write_line(std::string_view line);
  [[nodiscard]] std::expected<void, FileError> commit();

 private:
  AtomicFileWriter(std::filesystem::path target, TempFile temp)
      : target_(std::move(target)), temp_(std::move(temp)) {}
  [[nodiscard]] std::expected<void, FileError> flush();

  std::filesystem::path target_;
  TempFile temp_;
  std::string pending_;  // small writes, gathered into larger ones
};

// Writes `content` to a temporary file in the same folder, syncs it and renames
// it over `path`. On failure the old file is untouched and the temporary removed.
[[nodiscard]] std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path,
                                                               std::string_view content,
                                                               unsigned mode = kPrivateFileMode);

// Writes `content` to a temporary file in the same folder (mode `mode` less
// the umask), syncs it and links it in as `path`, which must not exist yet:
// an existing file is never replaced, and the failure then carries EEXIST.
// `path` never holds a part of the content. Leftovers of killed writers in
// the folder are removed first, as create_file_at does.
[[nodiscard]] std::expected<void, FileError> write_new_file(const std::filesystem::path& path,
                                                            std::string_view content,
                                                            unsigned mode = kPrivateFileMode);

enum class LineStart {
  AsIs,
  // When the file does not end in a line feed (a torn last line, a run of
  // NUL bytes), a line feed goes first, so the new line never joins the
  // damaged one.
  Fresh,
};

// Appends `line` and a line feed in one write(2) on an O_APPEND descriptor, so
// concurrent appenders never interleave. Creates the file with mode 0600.
[[nodiscard]] std::expected<void, FileError> append_line(const std::filesystem::path& path,
                                                         std::string_view line,
                                                         LineStart start = LineStart::AsIs);

// Creates `path` and its missing parents with mode 0700; existing folders are kept as they are.
[[nodiscard]] std::expected<void, FileError> create_private_dirs(const std::filesystem::path& path);

// Opens `path` for writing: created with mode 0600 when missing, emptied when present.
[[nodiscard]] std::expected<UniqueFd, FileError> create_private_file(
    const std::filesystem::path& path);

// A new file named `<prefix><random><suffix>` in `dir` (O_EXCL, mode 0600).
[[nodiscard]] std::expected<TempFile, FileError> create_temp_file(const std::filesystem::path& dir,
                                                                  std::string_view prefix,
                                                                  std::string_view suffix = "");
// The same in the system temporary folder.
[[nodiscard]] std::expected<TempFile, FileError> create_temp_file(std::string_view prefix,
                                                                  std::string_view suffix = "");

}  // namespace vorl::base
