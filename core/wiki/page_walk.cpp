// The walk keeps one open folder per level and one read buffer for all pages,
// so a large wiki costs a read per page and no allocation per line.
#include "core/wiki/page_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/files.hpp"
#include "base/unique_dir.hpp"
#include "base/utf8.hpp"
#include "core/wiki/page_files.hpp"
#include "core/wiki/page_path.hpp"
#include "core/wiki/wiki_root.hpp"

namespace vorl::core::wiki {
namespace {

namespace fs = std::filesystem;

// Control passes back and forth between walk, which lists one folder, and visit_entry, which
// either recurses into a subfolder or reads a page into buffer_ and hands it to the visitor. Two
// positions travel along: rel, relative to the root and used to open links, and folder, the path
// shown to the visitor.
class Walker {
 public:
  Walker(const WikiRoot& root, const PageVisitor& visit) : root_(root), visit_(visit) {}

  void walk(base::UniqueFd dir_fd, const std::string& rel, const fs::path& folder) {
    const base::UniqueDir dir(std::move(dir_fd));
    if (!dir.valid()) return;
    // The name points into this stream's own entry, valid until the next readdir on it. Recursion
    // opens a separate stream, so the name survives visit_entry.
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      visit_entry(dir.fd(), entry->d_type, name, rel, folder);
    }
  }

 private:
  void visit_entry(int dir_fd, unsigned char type, std::string_view name, const std::string& rel,
                   const fs::path& folder) {
    // Some file systems leave d_type unfilled. If the lookup fails too, the type stays DT_UNKNOWN
    // and the entry is dropped below.
    if (type == DT_UNKNOWN) type = entry_type(dir_fd, name);
    if (type == DT_DIR) {
      const std::string child(name);
      // O_NOFOLLOW makes the open fail if a link has replaced the folder since it was listed.
      base::UniqueFd child_fd(
          ::openat(dir_fd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child_fd.valid()) walk(std::move(child_fd), join(rel, name), folder / name);
      return;
    }
    // A link is judged by its own name here, not by its target's.
    if ((type != DT_REG && type != DT_LNK) || !has_md_extension(name)) return;
    base::UniqueFd page = type == DT_REG ? open_page(dir_fd, name) : open_linked_page(rel, name);
    if (!page.valid() || !read_regular_into(page.get(), buffer_) || !base::is_valid_utf8(buffer_)) {
      return;
    }
    visit_(WalkedPage{folder, name, buffer_});
  }

  static unsigned char entry_type(int dir_fd, std::string_view name) {
    struct stat info {};
    // Without AT_SYMLINK_NOFOLLOW a link to a folder would come back as DT_DIR instead of DT_LNK.
    if (::fstatat(dir_fd, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return DT_UNKNOWN;
    }
    if (S_ISDIR(info.st_mode)) return DT_DIR;
    if (S_ISREG(info.st_mode)) return DT_REG;
    if (S_ISLNK(info.st_mode)) return DT_LNK;
    return DT_UNKNOWN;
  }

  static std::string join(const std::string& rel, std::string_view name) {
    std::string out = rel;
    // An empty rel means the root itself: "" and "a.md" give "a.md", while "daily" and "a.md" give
    // "daily/a.md".
    if (!out.empty()) out.push_back('/');
    out.append(name);
    return out;
  }

  // O_NONBLOCK: a FIFO swapped in after the listing must not stall the walk.
  static base::UniqueFd open_page(int dir_fd, std::string_view name) {
    return base::UniqueFd(::openat(dir_fd, std::string(name).c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  }

  base::UniqueFd open_linked_page(const std::string& rel, std::string_view name) const {
    // The link has to be followed, so O_NOFOLLOW is absent; O_NONBLOCK covers a link that leads to
    // a FIFO.
    auto fd = root_.open_beneath(join(rel, name), O_RDONLY | O_NONBLOCK);
    return fd ? std::move(*fd) : base::UniqueFd();
  }

  const WikiRoot& root_;
  const PageVisitor& visit_;
  std::string buffer_;
};

}  // namespace

void walk_wiki_pages(const fs::path& folder, const PageVisitor& visit) {
  auto root = WikiRoot::open(folder);
  if (!root) return;
  // Opening "." gives the walk a descriptor of its own to consume, while the root's stays open for
  // resolving links.
  Walker(*root, visit)
      .walk(base::UniqueFd(::openat(root->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), "",
            folder);
}

}  // namespace vorl::core::wiki
