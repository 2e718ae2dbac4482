// A mark is taken while its copy is cleared, so that a clean-up of raw by
// another write cannot remove it half way and leave the rest of the copy's
// temporaries for good.
#include "core/wiki/dead_copies.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/unique_dir.hpp"
#include "base/writer_temps.hpp"
#include "core/wiki/copy_staging.hpp"

namespace vorl::core::wiki {
namespace {

base::UniqueDir open_listing(int parent_fd, const char* name) {
  return base::UniqueDir(base::UniqueFd(
      ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
}

bool is_dot_entry(std::string_view name) { return name == "." || name == ".."; }

unsigned char listed_type(int dir_fd, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type;
  struct stat info {};
  if (::fstatat(dir_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISDIR(info.st_mode)) return DT_DIR;
  return S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
}

// One open folder per level, as the copy that made the tree had.
void clear_folder(int parent_fd, const char* name) {
  const base::UniqueDir dir = open_listing(parent_fd, name);
  if (!dir.valid()) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (is_dot_entry(entry->d_name)) continue;
    const unsigned char type = listed_type(dir.fd(), *entry);
    if (type == DT_DIR) {
      clear_folder(dir.fd(), entry->d_name);
      // Empty once its files are cleared; a folder with other files stays.
      if (is_staging_folder_name(entry->d_name)) ::unlinkat(dir.fd(), entry->d_name, AT_REMOVEDIR);
    } else if (type == DT_REG) {
      if (const base::UniqueFd held = base::hold_dead_writer_temp(dir.fd(), entry->d_name);
          held.valid()) {
        base::remove_held_writer_temp(dir.fd(), entry->d_name, held);
      }
    }
  }
}

struct RawEntries {
  std::vector<std::string> marks;  // every temporary's name; the dead ones are marks of dead copies
  std::vector<std::string> folders;
};

RawEntries list_raw(int raw_fd) {
  RawEntries out;
  const base::UniqueDir raw = open_listing(raw_fd, ".");
  if (!raw.valid()) return out;
  while (const dirent* entry = ::readdir(raw.get())) {
    if (is_dot_entry(entry->d_name)) continue;
    const unsigned char type = listed_type(raw.fd(), *entry);
    if (type == DT_DIR) out.folders.emplace_back(entry->d_name);
    if (type == DT_REG && base::is_writer_temp_name(entry->d_name)) {
      out.marks.emplace_back(entry->d_name);
    }
  }
  return out;
}

}  // namespace

std::expected<base::PendingFileAt, int> mark_copy_under_way(int raw_fd, std::string_view copy) {
  // Never renamed or linked: it only stands, locked, until the copy ends.
  return base::PendingFileAt::create(raw_fd, copy, base::kPrivateFileMode, base::TempScope::None);
}

void clear_dead_copies(int raw_fd) {
  const RawEntries entries = list_raw(raw_fd);
  for (const std::string& mark : entries.marks) {
    const base::UniqueFd held = base::hold_dead_writer_temp(raw_fd, mark.c_str());
    if (!held.valid()) continue;
    for (const std::string& folder : entries.folders) {
      if (base::is_writer_temp_of(mark, folder)) clear_folder(raw_fd, folder.c_str());
    }
    base::remove_held_writer_temp(raw_fd, mark.c_str(), held);
  }
}

}  // namespace vorl::core::wiki
