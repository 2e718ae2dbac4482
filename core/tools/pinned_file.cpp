// Folder walks with O_NOFOLLOW and replacement through renameat.
#include "core/tools/pinned_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "base/try.hpp"
#include "base/utf8.hpp"

namespace vorl::core::tools {

namespace fs = std::filesystem;

namespace {

constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kNewFolderMode = 0777;  // less the umask, as mkdir -p makes them
constexpr mode_t kNewFileMode = 0666;    // less the umask: the user's files, not private ones
constexpr std::size_t kTempNameStem = 200;

std::expected<base::UniqueFd, ToolFailure> open_step(int parent, const std::string& part,
                                                     const fs::path& reached, bool create) {
  if (part == "." || part == "..") return std::unexpected(file_failure("open", reached, EINVAL));
  int fd = ::openat(parent, part.c_str(), kDirFlags);
  if (fd < 0 && errno == ENOENT && create) {
    if (::mkdirat(parent, part.c_str(), kNewFolderMode) != 0 && errno != EEXIST) {
      return std::unexpected(file_failure("create", reached, errno));
    }
    fd = ::openat(parent, part.c_str(), kDirFlags);
  }
  if (fd < 0) return std::unexpected(file_failure("open", reached, errno));
  return base::UniqueFd(fd);
}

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

std::string random_suffix() {
  static std::atomic<std::uint64_t> fallback{0};
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    value = (static_cast<std::uint64_t>(::getpid()) << 32) + fallback++;  // O_EXCL still guards
  }
  return fmt::format("{:012x}", value & 0xFFFF'FFFF'FFFFu);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::expected<PinnedFile, ToolFailure> PinnedFile::open(const fs::path& canonical,
                                                        bool create_folders) {
  const std::string name = canonical.filename().string();
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(file_failure("open", canonical, EISDIR));
  }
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
  const bool keep_mode = old && old->is_regular;
  // The rename would replace a read-only file that a plain write may not touch.
  if (keep_mode && ::faccessat(dir_.get(), name_.c_str(), W_OK, 0) != 0) {
    return std::unexpected(file_failure("write", path_, errno));
  }
  const std::string stem(base::truncate_utf8(name_, kTempNameStem));
  std::string temp;
  base::UniqueFd fd;
  for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
    temp = fmt::format(".{}.tmp-{}", stem, random_suffix());
    fd = base::UniqueFd(::openat(dir_.get(), temp.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 keep_mode ? 0600 : kNewFileMode));
    if (!fd.valid() && errno != EEXIST) break;
  }
  if (!fd.valid()) return std::unexpected(file_failure("write", path_, errno));
  const bool written = (!keep_mode || ::fchmod(fd.get(), old->mode) == 0) &&
                       write_all(fd.get(), content) && ::fsync(fd.get()) == 0 &&
                       ::renameat(dir_.get(), temp.c_str(), dir_.get(), name_.c_str()) == 0;
  if (!written) {
    const int err = errno;
    ::unlinkat(dir_.get(), temp.c_str(), 0);
    return std::unexpected(file_failure("write", path_, err));
  }
  return {};
}

}  // namespace vorl::core::tools
