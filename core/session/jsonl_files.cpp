// Depth-first walk that remembers the folders it entered.
#include "core/session/jsonl_files.hpp"

#include <sys/stat.h>

#include <set>
#include <system_error>
#include <utility>

namespace vorl::core::session {
namespace {

namespace fs = std::filesystem;
using FolderId = std::pair<dev_t, ino_t>;

// Gathers matching files by recursion, with one output list and one set of entered folders shared
// by all levels. A folder is known by its device and inode, so a second path to it through a link
// is recognised and skipped.
void walk(const fs::path& dir, std::vector<fs::path>& files, std::set<FolderId>& entered) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  if (!entered.emplace(info.st_dev, info.st_ino).second) return;
  std::error_code error;
  fs::directory_iterator it(dir, error);
  if (error) return;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return;
    const fs::path& entry = it->path();
    std::error_code kind_error;
    // Follows links, so a link to a folder is walked too.
    if (it->is_directory(kind_error)) {
      walk(entry, files, entered);
    } else if (!kind_error && entry.extension() == ".jsonl") {
      files.push_back(entry);
    }
  }
}

}  // namespace

void collect_jsonl_files(const fs::path& dir, std::vector<fs::path>& files) {
  // Starts empty for each call; calling twice with the same list appends the files twice.
  std::set<FolderId> entered;
  walk(dir, files, entered);
}

}  // namespace vorl::core::session
