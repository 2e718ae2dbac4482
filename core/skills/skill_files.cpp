// The two passes over a skills folder, on opendir/readdir so that entries come
// in the order the file system lists them.
#include "core/skills/skill_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>

#include "base/cancel.hpp"
#include "base/os_error.hpp"
#include "base/try.hpp"
#include "base/unique_dir.hpp"
#include "base/utf8.hpp"
#include "core/config/text_file.hpp"
#include "core/tools/file_access.hpp"

namespace vorl::core::skills {

namespace {

namespace fs = std::filesystem;

// Walks one skills folder in two passes, handing each candidate path to a callback, and separately
// reads the text of a candidate. find_skill_files runs visit_md_files first and then
// visit_skill_subfolders, which opens each direct subfolder through visit_subfolder. The names
// gathered by the first pass travel to the second, so an entry already taken is not handed over
// twice. Directory reads go through next_entry, whose errno value the passes turn into their own
// kinds of CoreError. A failure stops the walk at once and leaves earlier callbacks as they were.
constexpr std::string_view kSkillFileName = "SKILL.md";

std::error_code os_code(int err) { return {err, std::generic_category()}; }

CoreError listing_error(int err, const fs::path& folder) {
  return CoreError::io(config::fs_failure(os_code(err), "list", folder));
}

// Serves the second pass, so the same errno is reported here as a file-walk error and by
// listing_error as an I/O error.
CoreError walk_error(int err, const fs::path& folder) {
  return CoreError::file_walk(folder, base::os_error_text(err));
}

// The next entry other than "." and "..", nullptr at the end, or the errno
// of a failed read.
std::expected<const dirent*, int> next_entry(DIR* dir) {
  for (;;) {
    // readdir returns nullptr both at the end and on failure, and leaves errno alone at the end;
    // only a zero set beforehand tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(errno);
      return nullptr;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") return entry;
  }
}

// The part after the last dot; a name whose only dot leads has none.
bool has_md_extension(std::string_view name) {
  // For "notes.md" the dot is at 5 and the rest is "md"; ".md" has its dot at 0 and is refused,
  // and "upper.MD" fails on case.
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "md";
}

bool is_folder_entry(int dir_fd, const dirent& entry) {
  // Some file systems report DT_UNKNOWN; only then is the entry itself examined, without following
  // a link, so both ways agree that a link is no folder.
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat info {};
  return ::fstatat(dir_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(info.st_mode);
}

std::expected<std::set<std::string>, CoreError> visit_md_files(const fs::path& folder,
                                                               const SkillFileVisitor& visit) {
  const base::UniqueDir dir(folder);
  if (!dir.valid()) return std::unexpected(listing_error(errno, folder));
  std::set<std::string> visited;
  for (;;) {
    const auto entry = next_entry(dir.get());
    if (!entry) return std::unexpected(listing_error(entry.error(), folder));
    if (*entry == nullptr) return visited;
    // Copied, because the next readdir on this stream may overwrite the entry.
    const std::string name = (*entry)->d_name;
    if (!has_md_extension(name)) continue;
    visited.insert(name);
    visit(folder / name);
  }
}

std::expected<void, CoreError> visit_subfolder(int parent_fd, const std::string& name,
                                               const fs::path& folder,
                                               const SkillFileVisitor& visit) {
  // Opened relative to the parent's descriptor. O_NOFOLLOW makes the open fail if the entry has
  // become a link since is_folder_entry looked at it.
  const base::UniqueDir dir(base::UniqueFd(
      ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
  if (!dir.valid()) return std::unexpected(walk_error(errno, folder));
  for (;;) {
    const auto entry = next_entry(dir.get());
    if (!entry) return std::unexpected(walk_error(entry.error(), folder));
    if (*entry == nullptr) return {};
    if ((*entry)->d_name == kSkillFileName) visit(folder / kSkillFileName);
  }
}

// The folder's entries and those of its direct subfolders, each folder
// before its contents.
std::expected<void, CoreError> visit_skill_subfolders(const fs::path& folder,
                                                      const std::set<std::string>& visited,
                                                      const SkillFileVisitor& visit) {
  const base::UniqueDir dir(folder);
  if (!dir.valid()) return std::unexpected(walk_error(errno, folder));
  for (;;) {
    const auto entry = next_entry(dir.get());
    if (!entry) return std::unexpected(walk_error(entry.error(), folder));
    if (*entry == nullptr) return {};
    const std::string name = (*entry)->d_name;
    // A "SKILL.md" found by the first pass is in the set; this takes one that appeared between the
    // two passes.
    if (name == kSkillFileName && !visited.contains(name)) visit(folder / name);
    // Tested for each entry, so a folder named "x.md" is entered here although the first pass has
    // already visited its path.
    if (is_folder_entry(dir.fd(), **entry)) {
      VORL_TRY(visit_subfolder(dir.fd(), name, folder / name, visit));
    }
  }
}

}  // namespace

std::expected<void, CoreError> find_skill_files(const fs::path& folder,
                                                const SkillFileVisitor& visit) {
  const std::set<std::string> visited = VORL_TRY(visit_md_files(folder, visit));
  return visit_skill_subfolders(folder, visited, visit);
}

std::optional<std::string> read_skill_text(const fs::path& path) {
  struct stat info {};
  // A candidate is chosen by name alone, so this is where folders and other non-regular entries
  // drop out.
  auto fd = tools::open_regular_file(AT_FDCWD, path.c_str(), 0, path, info);
  if (!fd) return std::nullopt;
  auto text = tools::read_to_end(fd->get(), path, base::CancelToken());
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

}  // namespace vorl::core::skills
