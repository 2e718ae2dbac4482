// Temporary files beside the target, named ".<name>.tmp-<random>" so that no
// reader that looks for an extension takes one for the real file.
#include "base/files_at.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/files_seam.hpp"
#include "base/internal/posix_io.hpp"

namespace vorl::base {
namespace {

using internal::os_error;
using internal::retry_eintr;

// Failures of the steps on the temporary are reported as a failed write of `shown`, the path the
// caller knows, not of the temporary name.
std::unexpected<FileError> write_failure(int err, const std::filesystem::path& shown) {
  return std::unexpected(os_error(err, "write", shown));
}

// A pending file holding `content`, synced.
std::expected<PendingFileAt, FileError> filled(int dir_fd, std::string_view name,
                                               std::string_view content, unsigned mode,
                                               std::optional<unsigned> keep, TempScope scope,
                                               const std::filesystem::path& shown) {
  // From here `pending` owns the temporary name, so each early return below also removes the file.
  auto pending = PendingFileAt::create(dir_fd, name, mode, scope);
  if (!pending) return write_failure(pending.error(), shown);
  // Done before any content is written, so the bytes are never in a file with other permissions
  // than the final ones. Unlike the mode given at creation, fchmod is not reduced by the umask.
  if (keep && ::fchmod(pending->fd(), *keep) != 0) return write_failure(errno, shown);
  if (auto written = internal::write_all(pending->fd(), content, shown); !written) {
    return std::unexpected(written.error());
  }
  if (auto synced = pending->sync(); !synced) return write_failure(synced.error(), shown);
  return std::move(*pending);
}

}  // namespace

// Clears dead leftovers, then creates the new temporary. `dir_fd` is stored but not owned: the
// caller must keep it open until the pending file is destroyed, since renaming, linking and
// removal all go through it. Errors are plain errno values.
std::expected<PendingFileAt, int> PendingFileAt::create(int dir_fd, std::string_view target,
                                                        unsigned mode, TempScope scope) {
  remove_dead_writer_temps(dir_fd, target, scope);
  auto temp = create_writer_temp(dir_fd, target, mode);
  if (!temp) return std::unexpected(temp.error());
  return PendingFileAt(dir_fd, std::move(*temp));
}

PendingFileAt::PendingFileAt(PendingFileAt&& other) noexcept
    : dir_fd_(other.dir_fd_),
      temp_(std::move(other.temp_)),
      renamed_(std::exchange(other.renamed_, true)) {}

PendingFileAt::~PendingFileAt() {
  // This also runs after link_as(), where it drops the temporary name and leaves the linked one as
  // the way to the file.
  if (!renamed_) ::unlinkat(dir_fd_, temp_.name.c_str(), 0);
}

std::expected<void, int> PendingFileAt::sync() const {
  if (retry_eintr([&] { return files_seam::calls().fsync(fd()); }) != 0) {
    return std::unexpected(errno);
  }
  return {};
}

std::expected<void, int> PendingFileAt::rename_over(std::string_view name) {
  // The call needs a terminated string, which a string_view does not promise.
  const std::string target(name);
  if (files_seam::calls().renameat(dir_fd_, temp_.name.c_str(), dir_fd_, target.c_str()) != 0) {
    return std::unexpected(errno);
  }
  // Set only on success; after a failed rename the destructor still removes the temporary.
  renamed_ = true;
  return {};
}

std::expected<void, int> PendingFileAt::link_as(std::string_view name) const {
  const std::string target(name);
  // Unlike a rename, linkat fails with EEXIST when the name is taken, which is what keeps
  // create_file_at from replacing a file.
  if (files_seam::calls().linkat(dir_fd_, temp_.name.c_str(), dir_fd_, target.c_str(), 0) != 0) {
    return std::unexpected(errno);
  }
  return {};
}

std::expected<void, FileError> replace_file_at(int dir_fd, std::string_view name,
                                               std::string_view content, ReplaceMode mode,
                                               const std::filesystem::path& shown) {
  // With `keep` set the temporary is created private and then given exactly those bits; otherwise
  // create_mode is used at creation and no fchmod follows.
  auto pending = filled(dir_fd, name, content, mode.keep ? kPrivateFileMode : mode.create_mode,
                        mode.keep, TempScope::Target, shown);
  if (!pending) return std::unexpected(pending.error());
  if (auto renamed = pending->rename_over(name); !renamed) {
    return write_failure(renamed.error(), shown);
  }
  return {};
}

std::expected<void, FileError> create_file_at(int dir_fd, std::string_view name,
                                              std::string_view content, unsigned mode,
                                              const std::filesystem::path& shown) {
  // The Folder scope is used because a name created once may never be written again, so clearing
  // only its own leftovers could leave them for good.
  auto pending = filled(dir_fd, name, content, mode, std::nullopt, TempScope::Folder, shown);
  if (!pending) return std::unexpected(pending.error());
  if (auto linked = pending->link_as(name); !linked) return write_failure(linked.error(), shown);
  return {};  // the temporary name goes; the linked name stays
}

}  // namespace vorl::base
