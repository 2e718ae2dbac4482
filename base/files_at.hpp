// Whole-file writes inside a folder held open as a descriptor, so that the
// folder a caller checked is the folder written: a replacement through a
// synced temporary file renamed over the old one, and a creation that links
// the finished file in and so never replaces anything. Each write first
// removes the temporaries that killed writers left (base/writer_temps.hpp).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.hpp"
#include "base/writer_temps.hpp"

namespace vorl::base {

// A file being written beside its place in a folder: a locked temporary
// that a rename or a link makes real. Until then, and whenever a step fails,
// nothing under a real name changes; the temporary name goes with the object.
class PendingFileAt {
 public:
  // `scope`: whose leftovers are removed first. Fails with the errno value.
  [[nodiscard]] static std::expected<PendingFileAt, int> create(int dir_fd, std::string_view target,
                                                                unsigned mode, TempScope scope);
  PendingFileAt(PendingFileAt&& other) noexcept;
  PendingFileAt& operator=(PendingFileAt&&) = delete;
  ~PendingFileAt();

  [[nodiscard]] int fd() const { return temp_.fd.get(); }
  // fsync, so that a crash after the rename or link cannot leave an empty or
  // partial file under the real name.
  [[nodiscard]] std::expected<void, int> sync() const;
  // Renames the file over `name` in the same folder.
  [[nodiscard]] std::expected<void, int> rename_over(std::string_view name);
  // Links the file in as `name`, which must not exist (EEXIST otherwise);
  // may be tried with several names.
  [[nodiscard]] std::expected<void, int> link_as(std::string_view name) const;

 private:
  PendingFileAt(int dir_fd, WriterTemp temp) : dir_fd_(dir_fd), temp_(std::move(temp)) {}

  int dir_fd_;
  WriterTemp temp_;
  bool renamed_ = false;
};

// The permission bits of a replaced file.
struct ReplaceMode {
  unsigned create_mode = kPrivateFileMode;  // a new file: these bits less the umask
  std::optional<unsigned> keep;             // an existing file: exactly these bits
};

// Replaces `name` in `dir_fd` with `content`. Until the rename, and whenever
// a step fails, the old file is whole and the temporary file is removed.
// `shown` names the file in the error.
[[nodiscard]] std::expected<void, FileError> replace_file_at(int dir_fd, std::string_view name,
                                                             std::string_view content,
                                                             ReplaceMode mode,
                                                             const std::filesystem::path& shown);

// Creates `name` in `dir_fd` with `content` and `mode` (less the umask); the
// file appears whole or not at all. Fails with EEXIST, touching nothing,
// when something already has that name.
[[nodiscard]] std::expected<void, FileError> create_file_at(int dir_fd, std::string_view name,
                                                            std::string_view content, unsigned mode,
                                                            const std::filesystem::path& shown);

}  // namespace vorl::base
