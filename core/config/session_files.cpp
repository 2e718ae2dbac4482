// Depth-first search for session files that remembers the folders it entered.
#include "core/config/session_files.hpp"

#include <sys/stat.h>

#include <set>
#include <utility>

#include "core/config/text_file.hpp"

namespace vorl::core::config {

namespace {

namespace fs = std::filesystem;

using FolderId = std::pair<dev_t, ino_t>;

// Session files are "<name>.jsonl"; ".jsonl" alone is a hidden file without extension.
bool is_session_file(const fs::path& path) { return path.extension() == ".jsonl"; }

// Walks a folder tree and appends the session files it meets, passing one list and one set of
// entered folders down the recursion. Files found before a failure stay in the list.
std::expected<void, base::FileError> search(const fs::path& dir, std::vector<fs::path>& files,
                                            std::set<FolderId>& visited) {
  struct stat info {};
  // stat follows links, so a linked folder is entered under its target's device and inode numbers.
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  // A link to an ancestor yields a pair already in the set and stops here.
  if (!visited.emplace(info.st_dev, info.st_ino).second) return {};

  std::error_code error;
  fs::directory_iterator it(dir, error);
  if (error) return std::unexpected(fs_failure(error, "read directory", dir));
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return std::unexpected(fs_failure(error, "read directory", dir));
    const fs::path entry = it->path();
    if (it->is_directory(error)) {
      if (auto found = search(entry, files, visited); !found) return found;
    } else if (is_session_file(entry)) {
      files.push_back(entry);
    }
  }
  // A failed increment makes the iterator equal to end, so the loop stops and the error is
  // reported here.
  if (error) return std::unexpected(fs_failure(error, "read directory", dir));
  return {};
}

}  // namespace

std::expected<void, base::FileError> find_session_files(const fs::path& dir,
                                                        std::vector<fs::path>& files) {
  std::set<FolderId> visited;
  return search(dir, files, visited);
}

}  // namespace vorl::core::config
