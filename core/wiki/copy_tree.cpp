// The copy walks folder descriptors opened with O_NOFOLLOW, so a link swapped
// in for a folder during the copy is not entered either.
#include "core/wiki/copy_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/os_error.hpp"
#include "base/unique_dir.hpp"
#include "core/tools/path_utils.hpp"
#include "core/wiki/copy_batch.hpp"
#include "core/wiki/copy_staging.hpp"

namespace vorl::core::wiki {
namespace {

namespace fs = std::filesystem;
using Step = CopyTreeError::Step;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr std::size_t kChunk = 1 << 20;

auto copy_logger() { return base::log::get("vorl_ai_core::wiki::copy_tree"); }

std::unexpected<CopyTreeError> failure(Step step, int err, const fs::path& path) {
  return std::unexpected(CopyTreeError{step, err, path, {}});
}

// A relative path is joined to the current folder; if that cannot be read, the path goes on as it
// came.
fs::path absolute_of(const fs::path& path) {
  if (path.is_absolute()) return path;
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  return ec ? path : current / path;
}

// Compares whole components, not just text: for root "/a/b", "/a/b/c" has '/' at index 4 and is
// within, while "/a/bc" has 'c' there and is not. The root "/" is handled first, as no second
// slash follows it.
bool within(const std::string& path, const std::string& root) {
  if (path == root || root == "/") return true;
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

// A write may take fewer bytes than asked, so the loop goes on from where it stopped. A write of 0
// bytes sets no errno; EIO is put there so that callers reading errno after false find an error.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// read/write for file systems where copy_file_range does not apply.
bool copy_by_reading(int from, int to) {
  auto buffer = std::make_unique<char[]>(kChunk);
  for (;;) {
    const ssize_t got = ::read(from, buffer.get(), kChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!write_all(to, buffer.get(), static_cast<std::size_t>(got))) return false;
  }
}

// The null offsets make the kernel advance both files' own positions, so each call goes on where
// the last ended, until 0 marks the end of the source. The fallback is tied to the first call: a
// later error, after bytes have been copied, fails the file.
bool copy_bytes(int from, int to) {
  for (bool first = true;; first = false) {
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, kChunk, 0);
    if (copied > 0) continue;
    if (copied == 0) return true;
    if (errno == EINTR) continue;
    // Nothing was copied yet: the plain loop serves these file systems.
    if (first && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      return copy_by_reading(from, to);
    }
    return false;
  }
}

// One object serves the whole tree. folder() reads a level and passes each entry to entry(), which
// sends it to subfolder(), and so back to folder() one level down, or to file(). All levels share
// one staging and one batch, so files of different folders can wait for the same sync. After
// folder() succeeds finish() must follow: files still waiting when the object goes are removed,
// not renamed in.
class TreeCopy {
 public:
  // Owns from_fd for the length of the walk, so the source holds one open folder for each level of
  // depth.
  std::expected<void, CopyTreeError> folder(base::UniqueFd from_fd, const fs::path& from,
                                            const CopyFolderRef& to_folder, const fs::path& to) {
    const base::UniqueDir dir(std::move(from_fd));
    if (!dir.valid()) return failure(Step::ReadFolder, errno, from);
    for (;;) {
      // readdir returns null both at the end and on an error; errno tells them apart only if it
      // was cleared before the call.
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0) return failure(Step::ReadEntry, errno, from);
        return {};
      }
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // The local `entry` hides the method of that name, hence this->.
      auto copied =
          this->entry(dir.fd(), from / name, to_folder, to / name, name, entry->d_type);
      if (!copied) return copied;
    }
  }

  // Renames in what still waits; the copy is complete only after it.
  std::expected<void, CopyTreeError> finish() { return committed(batch_.commit()); }

 private:
  // The error's path may be that of an earlier file than the one being copied, since a batch fails
  // some time after its files were added.
  static std::expected<void, CopyTreeError> committed(
      const std::expected<void, CopyBatchError>& result) {
    if (!result) return failure(Step::CopyFile, result.error().err, result.error().path);
    return {};
  }

  std::expected<void, CopyTreeError> entry(int from_dir, const fs::path& from,
                                           const CopyFolderRef& to_folder, const fs::path& to,
                                           const std::string& name, unsigned char type) {
    // Some file systems leave d_type unfilled, so the type is then asked for by name, without
    // following a link.
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(from_dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return failure(Step::ReadEntry, errno, from);
      }
      // DT_LNK stands here for whatever is neither a folder nor a regular file; entry() skips all
      // of those alike.
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) return subfolder(from_dir, from, to_folder->fd.get(), to, name);
    if (type == DT_REG) return file(from_dir, from, to_folder, to, name);
    skip(from);
    return {};
  }

  static void skip(const fs::path& from) {
    copy_logger()->info("Skipped {} (not a folder or a regular file)", from.string());
  }

  std::expected<void, CopyTreeError> subfolder(int from_dir, const fs::path& from, int to_dir,
                                               const fs::path& to, const std::string& name) {
    // The source is opened before the target folder is made, so an entry skipped here leaves no
    // empty folder in the copy.
    base::UniqueFd child(
        ::openat(from_dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child.valid()) {
      if (errno == ELOOP || errno == ENOTDIR) {  // replaced by a link or a file meanwhile
        skip(from);
        return {};
      }
      return failure(Step::ReadFolder, errno, from);
    }
    // An existing name is accepted at this point; open_copy_folder then fails if it is a link or a
    // file instead of a folder.
    if (::mkdirat(to_dir, name.c_str(), kFolderMode) != 0 && errno != EEXIST) {
      return failure(Step::CreateFolder, errno, to);
    }
    auto target = open_copy_folder(to_dir, name.c_str());
    if (!target) return failure(Step::CreateFolder, target.error(), to);
    return folder(std::move(child), from, *target, to);
  }

  std::expected<void, CopyTreeError> file(int from_dir, const fs::path& from,
                                          const CopyFolderRef& to_folder, const fs::path& to,
                                          const std::string& name) {
    // O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's place since the folder
    // was read.
    base::UniqueFd in(
        ::openat(from_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.valid()) {
      if (errno == ELOOP) {
        skip(from);
        return {};
      }
      return failure(Step::CopyFile, errno, from);
    }
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) return failure(Step::CopyFile, errno, from);
    // The entry's type was read by name earlier; this check is on the very file that was opened,
    // the one whose bytes would be copied.
    if (!S_ISREG(info.st_mode)) {
      skip(from);
      return {};
    }
    // Must come before create(), whose open temporary needs one of the places taken here. An error
    // may belong to an earlier batch, and ends the copy.
    if (auto room = batch_.make_room(to_folder); !room) return committed(room);
    // Whole or not at all under its name: copied into the staging folder, and
    // renamed over it only once a sync of its batch has put its bytes on the
    // disk.
    auto staged = staging_.create(to_folder, name, kFileMode);
    if (!staged) return failure(Step::CopyFile, staged.error(), to);
    // On this and the next failure `staged` goes out of scope and removes its temporary.
    if (auto copied = copy_file_contents(in.get(), info, staged->fd()); !copied) {
      return failure(Step::CopyFile, copied.error(), to);
    }
    // Closed before it is added: a waiting file must hold no descriptor, and an error the close
    // reports must stop the file from being renamed in.
    if (auto closed = staged->close(); !closed) return failure(Step::CopyFile, closed.error(), to);
    return committed(batch_.add(to_folder, name, to, std::move(*staged),
                                static_cast<std::uint64_t>(info.st_size)));
  }

  CopyStaging staging_;
  CopyBatch batch_;  // after the staging, so its files go before their folders
};

}  // namespace

// A refused target has no errno, so its text is made from the two paths instead.
std::string copy_tree_reason(const CopyTreeError& error) {
  if (error.step == Step::TargetInsideSource) {
    return fmt::format("Target {} lies inside the source {}", error.path.string(),
                       error.source.string());
  }
  return base::os_error_text(error.err);
}

// Both paths are resolved before they are compared, so a target reached through a link to the
// source is refused too, though its text shares no prefix with the source. A path that
// canonical_path cannot resolve is reported as ELOOP.
std::expected<void, CopyTreeError> check_target_outside(const fs::path& source,
                                                        const fs::path& target) {
  const auto source_form = tools::canonical_path(absolute_of(source));
  const auto target_form = tools::canonical_path(absolute_of(target));
  if (!source_form) return failure(Step::ReadFolder, ELOOP, source);
  if (!target_form) return failure(Step::CreateFolder, ELOOP, target);
  if (within(target_form->string(), source_form->string())) {
    return std::unexpected(CopyTreeError{Step::TargetInsideSource, 0, target, source});
  }
  return {};
}

// The target is made and opened before the source is opened, so a missing source still leaves an
// empty target behind.
std::expected<void, CopyTreeError> copy_tree_for_ingest(const fs::path& source,
                                                        const fs::path& target) {
  if (auto outside = check_target_outside(source, target); !outside) return outside;
  if (auto made = base::create_private_dirs(target); !made) {
    return failure(Step::CreateFolder, made.error().code.value(), target);
  }
  auto to = open_copy_folder(AT_FDCWD, target.c_str(), LastLink::Follow);
  if (!to) return failure(Step::CreateFolder, to.error(), target);
  base::UniqueFd from(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!from.valid()) return failure(Step::ReadFolder, errno, source);
  TreeCopy copy;
  // Returning here skips finish(): `copy` is destroyed, and the files still waiting are removed
  // with it.
  if (auto copied = copy.folder(std::move(from), source, *to, target); !copied) return copied;
  return copy.finish();
}

// The order matters: the times are set last, because a write after futimens would move the
// modification time again. fchmod sets the exact mode whatever the umask took away at creation.
// Each step runs only if the one before succeeded, so errno is that of the step that failed.
std::expected<void, int> copy_file_contents(int from, const struct stat& info, int to) {
  if (!copy_bytes(from, to) || ::fchmod(to, kFileMode) != 0) return std::unexpected(errno);
  const timespec times[2] = {info.st_atim, info.st_mtim};
  if (::futimens(to, times) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace vorl::core::wiki
