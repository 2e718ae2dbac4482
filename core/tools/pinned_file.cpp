// Folder walks with O_NOFOLLOW and replacement through renameat.
#include "core/tools/pinned_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files_at.hpp"
#include "base/try.hpp"

namespace vorl::core::tools {

namespace fs = std::filesystem;

namespace {

// Reaches a file by walking from "/" to its parent folder one openat at a time, then works on the
// bare file name below the descriptor of that folder. PinnedFile::open makes the walk, and entry,
// read and replace all go through the descriptor it kept, so a later change to the path above does
// not redirect them. Callers pass the result of entry on to replace, where it decides between
// refusing, keeping the mode and using the default for new files.
constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kNewFolderMode = 0777;  // less the umask, as mkdir -p makes them
constexpr mode_t kNewFileMode = 0666;    // less the umask: the user's files, not private ones

std::expected<base::UniqueFd, ToolFailure> open_step(int parent, const std::string& part,
                                                     const fs::path& reached, bool create) {
  // ".." is no symlink, so O_NOFOLLOW would let it through and the walk could climb back up.
  if (part == "." || part == "..") return std::unexpected(file_failure("open", reached, EINVAL));
  int fd = ::openat(parent, part.c_str(), kDirFlags);
  if (fd < 0 && errno == ENOENT && create) {
    // EEXIST means someone else made the entry after the first openat; the second one then decides
    // whether it is a real folder.
    if (::mkdirat(parent, part.c_str(), kNewFolderMode) != 0 && errno != EEXIST) {
      return std::unexpected(file_failure("create", reached, errno));
    }
    fd = ::openat(parent, part.c_str(), kDirFlags);
  }
  if (fd < 0) return std::unexpected(file_failure("open", reached, errno));
  return base::UniqueFd(fd);
}

// For "/work/proj" this opens "/", then "work" below it, then "proj" below that, while `reached`
// grows alongside to name the failing step in a message.
std::expected<base::UniqueFd, ToolFailure> open_folder(const fs::path& folder, bool create) {
  base::UniqueFd fd(::open("/", kDirFlags));
  if (!fd.valid()) return std::unexpected(file_failure("open", "/", errno));
  fs::path reached = "/";
  for (const fs::path& part : folder.relative_path()) {
    if (part.empty()) continue;  // a trailing slash
    reached /= part;
    fd = VORL_TRY(open_step(fd.get(), part.string(), reached, create));
  }
  return fd;
}

}  // namespace

std::expected<PinnedFile, ToolFailure> PinnedFile::open(const fs::path& canonical,
                                                        bool create_folders) {
  const std::string name = canonical.filename().string();
  // The name is empty for "/" and for a path with a trailing slash, which name a folder and not a
  // file.
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(file_failure("open", canonical, EISDIR));
  }
  // Only the parent is opened, so a file that is missing or is a symlink does not fail here but in
  // the later calls.
  base::UniqueFd dir = VORL_TRY(open_folder(canonical.parent_path(), create_folders));
  return PinnedFile(std::move(dir), name, canonical);
}

std::optional<EntryInfo> PinnedFile::entry() const {
  struct stat info {};
  if (::fstatat(dir_.get(), name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return entry_info_of(info);
}

std::expected<std::string, ToolFailure> PinnedFile::read(const base::CancelToken& token) const {
  struct stat info {};
  const base::UniqueFd fd =
      VORL_TRY(open_regular_file(dir_.get(), name_.c_str(), O_NOFOLLOW, path_, info));
  return read_to_end(fd.get(), path_, token);
}

std::expected<void, ToolFailure> PinnedFile::replace(std::string_view content,
                                                     const std::optional<EntryInfo>& old) const {
  if (old && old->is_directory) return std::unexpected(file_failure("write", path_, EISDIR));
  // False for a new file and for a symlink: the link is replaced by a fresh file, and its target's
  // mode plays no part.
  const bool keep_mode = old && old->is_regular;
  // The rename would replace a read-only file that a plain write may not touch.
  if (keep_mode && ::faccessat(dir_.get(), name_.c_str(), W_OK, 0) != 0) {
    return std::unexpected(file_failure("write", path_, errno));
  }
  const base::ReplaceMode mode{
      .create_mode = kNewFileMode,
      .keep = keep_mode ? std::optional<unsigned>(old->mode) : std::nullopt};
  if (auto replaced = base::replace_file_at(dir_.get(), name_, content, mode, path_); !replaced) {
    return std::unexpected(file_failure("write", path_, replaced.error().code.value()));
  }
  return {};
}

}  // namespace vorl::core::tools
