// openat2 with RESOLVE_BENEATH, and for kernels or sandboxes without it a
// lookup that resolves every link itself and checks the result by whole
// components before opening it without following anything further.
#include "core/wiki/wiki_root.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "core/tools/path_utils.hpp"

namespace vorl::core::wiki {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kFolderMode = 0700;

std::atomic<bool> g_openat2_unavailable{false};

std::string beneath_text(std::string_view rel) { return rel.empty() ? "." : std::string(rel); }

bool within(const std::string& path, const std::string& root) {
  if (path == root) return true;
  if (root == "/") return true;
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

std::expected<fs::path, int> absolute_canonical(const fs::path& path) {
  fs::path absolute = path;
  if (!absolute.is_absolute()) {
    std::error_code ec;
    absolute = fs::current_path(ec) / path;
    if (ec) return std::unexpected(ec.value());
  }
  auto canonical = tools::canonical_path(absolute);
  if (!canonical) return std::unexpected(ELOOP);
  return *canonical;
}

constexpr int kDotDotRetries = 1000;

long openat2_call(int dir_fd, const char* path, int flags, mode_t mode) {
  if (g_openat2_unavailable.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // EAGAIN: a rename anywhere on the machine while a ".." of the path
  // resolved, so the kernel could not be sure it stayed beneath; it may be
  // asked again. A busy machine renames all the time, so this is no rare
  // case; the bound only keeps a flood of renames from holding us forever.
  for (int refused = 0;;) {
    const long fd = ::syscall(SYS_openat2, dir_fd, path, &how, sizeof how);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (errno != EAGAIN || ++refused >= kDotDotRetries) return fd;
  }
}

}  // namespace

bool is_refusal(int err) { return err == EXDEV || err == ELOOP; }

std::expected<WikiRoot, int> WikiRoot::open(fs::path root) {
  const int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return WikiRoot(std::move(root), base::UniqueFd(fd));
}

std::expected<WikiRoot, int> WikiRoot::open_or_create(fs::path root) {
  if (auto made = base::create_private_dirs(root); !made) {
    return std::unexpected(made.error().code.value());
  }
  return open(std::move(root));
}

fs::path WikiRoot::full_path(std::string_view rel) const {
  return rel.empty() ? path_ : path_ / rel;
}

std::expected<base::UniqueFd, int> WikiRoot::open_beneath(std::string_view rel, int flags,
                                                          mode_t mode) const {
  const std::string text = beneath_text(rel);
  const long fd = openat2_call(fd_.get(), text.c_str(), flags, mode);
  if (fd >= 0) return base::UniqueFd(static_cast<int>(fd));
  // ENOSYS: an older kernel; EPERM: a seccomp filter that refuses the call.
  if (errno != ENOSYS && errno != EPERM) return std::unexpected(errno);
  const auto root = absolute_canonical(path_);
  if (!root) return std::unexpected(root.error());
  const auto target = absolute_canonical(full_path(rel));
  if (!target) return std::unexpected(target.error());
  if (!within(target->string(), root->string())) return std::unexpected(EXDEV);
  const int opened = ::open(target->c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (opened < 0) return std::unexpected(errno);
  return base::UniqueFd(opened);
}

std::expected<struct stat, int> WikiRoot::stat_beneath(std::string_view rel) const {
  auto fd = open_beneath(rel, O_PATH);
  if (!fd) return std::unexpected(fd.error());
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(errno);
  return info;
}

std::expected<base::UniqueFd, int> WikiRoot::make_folders(std::string_view rel) const {
  constexpr int kFolder = O_PATH | O_DIRECTORY;
  auto current = open_beneath("", kFolder);
  std::string reached;
  std::size_t start = 0;
  while (current && start < rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    const std::string part(rel.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    const std::string next = reached.empty() ? part : reached + "/" + part;
    auto opened = open_beneath(next, kFolder);
    if (!opened && opened.error() == ENOENT && part != "." && part != "..") {
      if (::mkdirat(current->get(), part.c_str(), kFolderMode) != 0 && errno != EEXIST) {
        return std::unexpected(errno);
      }
      opened = open_beneath(next, kFolder);
    }
    current = std::move(opened);
    reached = next;
  }
  return current;
}

void set_openat2_unavailable_for_tests(bool unavailable) {
  g_openat2_unavailable.store(unavailable, std::memory_order_relaxed);
}

}  // namespace vorl::core::wiki
