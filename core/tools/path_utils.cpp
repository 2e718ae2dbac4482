// Path resolution and the allowed-root test over POSIX paths.
#include "core/tools/path_utils.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "core/config/home.hpp"

namespace vorl::core::tools {

namespace fs = std::filesystem;

namespace {

// Turns path text into absolute paths and decides whether they lie inside the allowed roots.
// canonical_path is the core: it follows symlinks one component at a time and also accepts paths
// whose end does not exist yet. Both the tested path and the roots go through it before they are
// compared as text, since a comparison of unresolved paths would miss links. The roots are the
// home folder and the parent of the working folder, and a path that cannot be resolved is not
// allowed.
constexpr int kMaxSymlinks = 40;  // the kernel's own limit

// Empty parts are dropped, so "/a//b/" gives "a" and "b". The loop ends because `start` moves to
// one past the size after the last part.
std::vector<std::string> split_components(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Expects an absolute path. "/a/b" becomes "/a", "/a" becomes "/", and "/" stays as it is, which
// is what stops ".." at the top.
void pop_component(std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  path.resize(slash == 0 ? 1 : slash);
}

void push_component(std::string& path, std::string_view name) {
  // The root already ends in a slash, so adding another would give "//a".
  if (path != "/") path.push_back('/');
  path.append(name);
}

// Folds "." and ".." of an absolute path without looking at the disk; ".."
// never climbs above "/".
std::string lexically_folded(std::string_view absolute) {
  std::string out = "/";
  for (const std::string& part : split_components(absolute)) {
    if (part == ".") continue;
    if (part == "..") {
      pop_component(out);
    } else {
      push_component(out, part);
    }
  }
  return out;
}

std::optional<fs::path> make_absolute(const fs::path& path) {
  if (path.is_absolute()) return path;
  std::error_code ec;
  fs::path current = fs::current_path(ec);
  // The process's current folder can be unreadable or removed, and then a relative path has no
  // absolute form.
  if (ec) return std::nullopt;
  return current / path;
}

std::optional<std::string> read_link(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t got = ::readlink(path.c_str(), target.data(), target.size());
    if (got < 0) return std::nullopt;
    // readlink cuts a long target without reporting it, so a result that fills the buffer may be
    // incomplete. A target of exactly 256 bytes is therefore read again into 512.
    if (static_cast<std::size_t>(got) < target.size()) {
      target.resize(static_cast<std::size_t>(got));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

bool within(const std::string& path, const std::string& root) {
  if (path == root) return true;
  // The slash after the root is what keeps "/work" from also covering "/workshop". Both arguments
  // must be canonical, because this compares text only.
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

// The comparison form of a root: canonical, and none when it is "/".
std::optional<std::string> root_form(const fs::path& path) {
  const auto absolute = make_absolute(expand_tilde(path));
  if (!absolute) return std::nullopt;
  const auto canonical = canonical_path(*absolute);
  if (!canonical || *canonical == "/") return std::nullopt;
  return canonical->string();
}

// Allows the parent of the working folder, so sibling folders are reachable too. "/home/u/proj"
// gives "/home/u"; "/proj" gives "/proj" itself, because its parent would be "/"; and a working
// folder of "/" gives no root.
std::optional<std::string> cwd_root(const fs::path& cwd) {
  const auto absolute = make_absolute(cwd);
  if (!absolute) return std::nullopt;
  const auto canonical = canonical_path(*absolute);
  if (!canonical) return std::nullopt;
  std::string root = canonical->string();
  std::string parent = root;
  pop_component(parent);
  if (parent != "/") return parent;
  if (root != "/") return root;
  return std::nullopt;
}

bool canonical_within_roots(const std::string& canonical, const fs::path& cwd,
                            const std::optional<fs::path>& home) {
  if (home) {
    // A home folder that cannot be resolved simply adds no root, and the working folder is still
    // tried.
    if (const auto root = root_form(*home); root && within(canonical, *root)) return true;
  }
  const auto root = cwd_root(cwd);
  return root && within(canonical, *root);
}

}  // namespace

fs::path expand_tilde(const fs::path& path) {
  const std::string& text = path.native();
  if (!text.starts_with('~')) return path;
  if (text.size() > 1 && text[1] != '/') return path;  // "~user" is left alone
  const auto home = config::find_home_dir();
  if (!home) return path;
  // All slashes after "~" are skipped, since joining the home folder with an absolute "/x" would
  // give "/x" and lose the home folder. "~" and "~/" both give the home folder itself.
  const std::size_t rest = text.find_first_not_of('/', 1);
  if (rest == std::string::npos) return *home;
  return *home / text.substr(rest);
}

fs::path resolve_path(std::string_view text, const fs::path& cwd) {
  const fs::path expanded = text.starts_with('~') ? expand_tilde(fs::path(text)) : fs::path(text);
  // An absolute path is returned as written, with any ".." still in it. Only a relative one is
  // folded, so "../a" in "/w/p" gives "/w/a" without a look at the disk.
  if (expanded.is_absolute()) return expanded;
  const fs::path joined = cwd / expanded;
  const auto absolute = make_absolute(joined);
  if (!absolute) return joined;
  return lexically_folded(absolute->native());
}

// Works like the kernel's own lookup: `out` holds the part already resolved and `pending` what is
// still to come. Returns nothing when there are too many links or one cannot be read. Input is
// taken as absolute, because `out` starts at "/".
std::optional<fs::path> canonical_path(const fs::path& path) {
  std::vector<std::string> pending = split_components(path.native());
  std::reverse(pending.begin(), pending.end());  // a stack: the next part is at the back
  std::string out = "/";
  bool missing = false;
  int links = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      // `out` holds no links at this point, so dropping its last part climbs from where a link led
      // and not from where it was written.
      pop_component(out);
      // Back above the missing part, later parts may exist (and be links).
      struct stat info {};
      missing = ::lstat(out.c_str(), &info) != 0;
      continue;
    }
    std::string next = out;
    push_component(next, part);
    // Once a part is missing, the lookups stop and the later parts are only appended. That lets a
    // file that is yet to be created still get a canonical path.
    if (!missing) {
      struct stat info {};
      // Below a part that cannot be looked at nothing can be opened either,
      // so the rest is only folded as text.
      if (::lstat(next.c_str(), &info) != 0) {
        missing = true;
      } else if (S_ISLNK(info.st_mode)) {
        // The count runs over the whole walk and not for each link, so two links that point at
        // each other end here instead of looping for ever.
        if (++links > kMaxSymlinks) return std::nullopt;
        const auto target = read_link(next);
        if (!target) return std::nullopt;
        // A relative target continues from the folder holding the link, because `out` does not
        // include the link's own name yet.
        if (target->starts_with('/')) out.resize(1);  // back to "/"
        std::vector<std::string> target_parts = split_components(*target);
        // Pushed in reverse so that the target's first part is handled next. With "/w/link/x" and
        // a link to "../d", `out` is "/w" and the parts to come are "..", "d", "x", which gives
        // "/d/x".
        pending.insert(pending.end(), target_parts.rbegin(), target_parts.rend());
        continue;
      }
    }
    out = std::move(next);
  }
  return fs::path(out);
}

bool is_path_allowed(const fs::path& path, const fs::path& cwd,
                     const std::optional<fs::path>& home) {
  const auto absolute = make_absolute(expand_tilde(path));
  if (!absolute) return false;
  const auto canonical = canonical_path(*absolute);
  // A path with no canonical form, such as one in a link loop, counts as not allowed.
  return canonical && canonical_within_roots(canonical->string(), cwd, home);
}

std::expected<void, ToolFailure> check_path_text(std::string_view name, std::string_view text) {
  // The view knows its own length, so it can see bytes after a NUL that a C string handed to a
  // system call would drop.
  if (text.find('\0') == std::string_view::npos) return {};
  return std::unexpected(ToolFailure(fmt::format("{} must not contain a NUL byte", name)));
}

std::expected<fs::path, ToolFailure> resolve_writable_path(std::string_view text,
                                                           const fs::path& cwd) {
  // Not folded lexically first: ".." must climb out of where a symlink led.
  fs::path full = text.starts_with('~') ? expand_tilde(fs::path(text)) : fs::path(text);
  if (!full.is_absolute()) full = cwd / full;
  const auto absolute = make_absolute(full);
  if (!absolute) return std::unexpected(ToolFailure(std::string(kPathNotAllowed)));
  const auto canonical = canonical_path(*absolute);
  if (!canonical) {
    return std::unexpected(
        ToolFailure(fmt::format("Failed to resolve {}: {}", full.string(), std::strerror(ELOOP))));
  }
  // The roots are tested on the canonical form, so a link inside the working folder that leads
  // elsewhere is judged by its target.
  if (!canonical_within_roots(canonical->string(), cwd, config::find_home_dir())) {
    return std::unexpected(ToolFailure(std::string(kPathNotAllowed)));
  }
  // Hands back the path that was tested and not the caller's text, so the links found on the way
  // are already resolved when the caller opens it.
  return *canonical;
}

}  // namespace vorl::core::tools
