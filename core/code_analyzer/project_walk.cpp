// The project walk over a folder tree with layered ignore rules.
#include "core/code_analyzer/project_walk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "core/code_analyzer/ignore_rules.hpp"
#include "core/code_analyzer/languages.hpp"
#include "core/code_analyzer/text_helpers.hpp"

namespace vorl::core::code_analyzer {
namespace fs = std::filesystem;
namespace {

// The ignore files of one folder on the way from the file-system root down.
struct Level {
  // Read for each level, inside a repository or not.
  std::optional<IgnoreFile> dot_ignore;
  std::optional<IgnoreFile> gitignore;  // only inside a repository
};

// Rules that hold for the whole walk.
struct GlobalRules {
  std::optional<IgnoreFile> exclude;      // <repo>/.git/info/exclude
  std::optional<IgnoreFile> git_global;   // core.excludesFile
  std::optional<IgnoreFile> extra;        // .code_analyzerignore
};

// Replaces only a leading "~/". With HOME=/h, "~/x" becomes "/h/x", since substr(1) keeps the
// slash. A bare "~", "~user/x" or an unset HOME leaves the path as it is.
std::string expand_home(std::string path) {
  if (path.starts_with("~/")) {
    if (const char* home = std::getenv("HOME")) return std::string(home) + path.substr(1);
  }
  return path;
}

// core.excludesFile from the user's git configuration, else git's default.
fs::path global_git_ignore_path() {
  const char* home = std::getenv("HOME");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A set but empty XDG_CONFIG_HOME counts as unset. With neither variable the path stays empty,
  // which drops both the first configuration file and the default ignore file below.
  const fs::path config_home =
      xdg && *xdg ? fs::path(xdg) : (home ? fs::path(home) / ".config" : fs::path());
  std::vector<fs::path> configs;
  if (!config_home.empty()) configs.push_back(config_home / "git" / "config");
  if (home) configs.push_back(fs::path(home) / ".gitconfig");
  std::optional<std::string> found;
  for (const auto& config : configs) {  // later files override earlier ones
    // A file that cannot be opened yields no lines, so a missing configuration is simply passed
    // over.
    std::ifstream in(config);
    std::string line;
    bool in_core = false;
    while (std::getline(in, line)) {
      const std::string_view t = trim_space(line);
      if (t.starts_with("[")) {
        // Section names are compared without regard to case. A header with a subsection, such as
        // `[core "x"]`, does not start with "[core]" and closes the section.
        in_core = lower_case(t).starts_with("[core]");
        continue;
      }
      const auto eq = t.find('=');
      if (!in_core || eq == std::string_view::npos) continue;
      if (lower_case(trim_space(t.substr(0, eq))) != "excludesfile") continue;
      std::string value(trim_space(t.substr(eq + 1)));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      // Each hit replaces the one before, so the last setting wins within a file as well as
      // between files.
      found = expand_home(value);
    }
  }
  // A setting that is present but empty still counts: the empty path is returned in place of the
  // default, and enter() then loads no global rules.
  if (found) return *found;
  return config_home.empty() ? fs::path() : config_home / "git" / "ignore";
}

// The git folder of a repository whose work tree is `dir`, if it is one.
std::optional<fs::path> git_dir_of(const fs::path& dir) {
  const fs::path dot_git = dir / ".git";
  std::error_code ec;
  // Links are not followed here, so a `.git` that is itself a link is neither a folder nor a
  // regular file and gives nullopt. So does a missing `.git`.
  const auto status = fs::symlink_status(dot_git, ec);
  if (ec) return std::nullopt;
  if (fs::is_directory(status)) return dot_git;
  if (!fs::is_regular_file(status)) return std::nullopt;
  std::ifstream in(dot_git);  // a work tree or submodule: "gitdir: <path>"
  std::string line;
  if (!std::getline(in, line) || !line.starts_with("gitdir:")) return std::nullopt;
  // 7 is the length of "gitdir:". A relative target is taken from `dir`: "gitdir: ../m/x" in /r/x
  // gives /r/x/../m/x.
  fs::path target(std::string(trim_space(std::string_view(line).substr(7))));
  return target.is_absolute() ? target : dir / target;
}

// State of a single walk. levels_ is a stack from the file-system root down to the folder being
// listed, and repo_depth_ and globals_ describe the innermost repository on it. run() moves files_
// out, so an object serves one run. The languages and the token are held by reference and must
// outlive it.
class Walker {
 public:
  Walker(const std::vector<std::string>& languages, const base::CancelToken& token)
      : languages_(languages), token_(token), table_(language_for_extension()) {}

  std::expected<std::vector<SourceFile>, WalkError> run(const fs::path& root,
                                                        const WalkOptions& options) {
    std::error_code ec;
    const auto status = fs::status(root, ec);
    if (ec) return std::unexpected(WalkError{fmt::format("{}: {}", root.native(), ec.message())});
    if (!fs::is_directory(status)) {
      // A root that is not a folder skips the ignore rules, but the extension and language filters
      // still hold. Its relative path is empty, and anything but a regular file gives an empty
      // list.
      if (auto failed = consider_file(root, fs::path(), fs::is_regular_file(status))) {
        return std::unexpected(std::move(*failed));
      }
      return std::move(files_);
    }
    fs::path base = fs::absolute(root, ec).lexically_normal();
    // "/p/src/" has an empty file name, and its parent path is "/p/src". Without this step the
    // chain of ancestors would hold the same folder twice. The file-system root has no file name
    // either and must stay as it is.
    if (!base.has_filename() && base != base.root_path()) base = base.parent_path();
    load_outer_levels(base);
    const fs::path cwd = fs::current_path(ec);
    // When the current folder cannot be read, the extra rules are left out, even for an absolute
    // path.
    if (!ec) {
      const fs::path extra = options.global_ignore_file.is_absolute()
                                 ? options.global_ignore_file
                                 : cwd / options.global_ignore_file;
      globals_.extra = IgnoreFile::load(extra, extra.parent_path());
    }
    // The root's own level is already on the stack, pushed last by load_outer_levels().
    if (auto failed = walk_dir(base, fs::path())) return std::unexpected(std::move(*failed));
    return std::move(files_);
  }

 private:
  // Reads the ignore files of the root's ancestors and of the root itself,
  // and finds the repository the root lies in.
  void load_outer_levels(const fs::path& root) {
    std::vector<fs::path> chain;
    for (fs::path p = root; ; p = p.parent_path()) {
      chain.push_back(p);
      // The file-system root is its own parent, which ends the climb.
      if (p == p.parent_path()) break;
    }
    // Outermost first: /a/b is entered as /, /a, /a/b. ignored() relies on this order to find the
    // nearest folder at the back of levels_.
    std::reverse(chain.begin(), chain.end());
    // The saved states are dropped because these levels stay on the stack for the whole walk.
    for (const fs::path& dir : chain) (void)enter(dir);
  }

  // Pushes the ignore level of `dir`; a folder holding .git starts a
  // repository whose own rules replace those of any outer one.
  struct RepoState {
    // Empty when no repository enclosed the folder.
    std::optional<std::size_t> depth;
    GlobalRules globals;
  };

  // The repository state before `dir` when `dir` starts a repository.
  std::optional<RepoState> enter(const fs::path& dir) {
    std::optional<RepoState> previous;
    if (auto git_dir = git_dir_of(dir)) {
      previous = RepoState{repo_depth_, globals_};
      // Taken before the push below, so it is the index of this folder's own level. With only "/"
      // on the stack, a repository at /r gets depth 1.
      repo_depth_ = levels_.size();
      globals_.exclude = IgnoreFile::load(*git_dir / "info" / "exclude", dir);
      // The path is looked up once per walk, but the file is loaded again for each repository,
      // with that repository's folder as its second argument.
      if (!git_global_loaded_) {
        git_global_loaded_ = true;
        const fs::path global = global_git_ignore_path();
        if (!global.empty()) git_global_path_ = global;
      }
      globals_.git_global = git_global_path_ ? IgnoreFile::load(*git_global_path_, dir)
                                             : std::nullopt;
    }
    Level level;
    level.dot_ignore = IgnoreFile::load(dir / ".ignore", dir);
    // Must come after repo_depth_ is set, or the .gitignore in the repository's top folder would
    // be missed.
    if (repo_depth_) level.gitignore = IgnoreFile::load(dir / ".gitignore", dir);
    levels_.push_back(std::move(level));
    return previous;
  }

  // Precedence: .ignore (nearest folder first), .gitignore (nearest first,
  // not above the repository), info/exclude, the global git ignore file,
  // then the extra ignore file.
  bool ignored(const fs::path& path, bool is_dir) const {
    // The first match other than None decides, and a re-including one ends the search with false.
    // As this loop runs first, even a distant .ignore outranks the nearest .gitignore.
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
      if (it->dot_ignore) {
        if (auto m = it->dot_ignore->match(path, is_dir); m != IgnoreMatch::None) {
          return m == IgnoreMatch::Ignore;
        }
      }
    }
    if (repo_depth_) {
      // The test runs before the decrement: with 3 levels and depth 1, i takes the values 2 and 1,
      // so the repository's own folder is included.
      for (std::size_t i = levels_.size(); i-- > *repo_depth_;) {
        if (!levels_[i].gitignore) continue;
        if (auto m = levels_[i].gitignore->match(path, is_dir); m != IgnoreMatch::None) {
          return m == IgnoreMatch::Ignore;
        }
      }
      for (const auto* rules : {&globals_.exclude, &globals_.git_global}) {
        if (!*rules) continue;
        if (auto m = (*rules)->match(path, is_dir); m != IgnoreMatch::None) {
          return m == IgnoreMatch::Ignore;
        }
      }
    }
    if (globals_.extra) return globals_.extra->match(path, is_dir) == IgnoreMatch::Ignore;
    return false;
  }

  // Lists one folder whose level the caller has already pushed, and recurses into subfolders.
  // `relative` grows with the recursion and becomes the reported path. The first error is handed
  // straight up.
  std::optional<WalkError> walk_dir(const fs::path& dir, const fs::path& relative) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return WalkError{fmt::format("{}: {}", dir.native(), ec.message())};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      // Looked at once per entry, so a folder without entries does not report a cancellation.
      if (token_.is_cancelled()) return WalkError{"cancelled", true};
      const fs::directory_entry& entry = *it;
      const fs::path name = entry.path().filename();
      // Comes before the ignore rules, so no `!` pattern can bring a hidden entry back.
      if (name.native().starts_with(".")) continue;
      // Kept apart from `ec`, which the check after the loop reads. An entry whose type cannot be
      // found out counts as not regular and is dropped without ending the walk.
      std::error_code type_ec;
      const bool is_link = entry.is_symlink(type_ec);
      // Leaving links out keeps a link to a parent folder from causing endless recursion.
      const bool is_dir = !is_link && entry.is_directory(type_ec);
      // An ignored folder is not entered, so a pattern such as `!build/keep.c` has no effect once
      // `build/` matches.
      if (ignored(entry.path(), is_dir)) continue;
      if (is_dir) {
        auto previous = enter(entry.path());
        auto failed = walk_dir(entry.path(), relative / name);
        // Undoes enter() on failure as well as success. The repository state is put back only if
        // this folder started a repository.
        levels_.pop_back();
        if (previous) {
          repo_depth_ = previous->depth;
          globals_ = std::move(previous->globals);
        }
        if (failed) return failed;
        continue;
      }
      const bool regular = entry.is_regular_file(type_ec);  // follows a link to its target
      if (auto failed = consider_file(entry.path(), relative / name, regular)) return failed;
    }
    // A failed increment turns the iterator into the end iterator, so only `ec` tells a broken
    // listing from a finished one.
    if (ec) return WalkError{fmt::format("{}: {}", dir.native(), ec.message())};
    return std::nullopt;
  }

  std::optional<WalkError> consider_file(const fs::path& path, const fs::path& relative,
                                         bool regular) {
    if (!regular) return std::nullopt;
    const fs::path filename = path.filename();
    const std::string& name = filename.native();
    const auto dot = name.rfind('.');
    // A leading dot starts no extension. The walk has dropped such names already, but a
    // single-file root can still have one.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string extension = lower_case(name.substr(dot + 1));
    const auto it = table_.find(extension);
    if (it == table_.end() || !language_allowed(extension, languages_)) return std::nullopt;
    std::error_code ec;
    // From here on a failure ends the walk, whereas the filters above skip a file silently.
    const auto size = fs::file_size(path, ec);
    if (ec) return WalkError{fmt::format("{}: {}", path.native(), ec.message())};
    auto lines = count_lines(path);
    if (!lines) return WalkError{fmt::format("{}: {}", path.native(), lines.error())};
    files_.push_back(SourceFile{path, relative, it->second, size, *lines});
    return std::nullopt;
  }

  // Counts 1 plus the line feeds, as LineCounter does: an empty file has 1 line and "a\nb\n" has
  // 3.
  static std::expected<std::uint64_t, std::string> count_lines(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    std::uint64_t lines = 1;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      // A read interrupted by a signal is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Saved first because close() may change errno.
        const int err = errno;
        ::close(fd);
        return std::unexpected(std::string(std::strerror(err)));
      }
      if (n == 0) break;
      lines += static_cast<std::uint64_t>(std::count(buffer, buffer + n, '\n'));
    }
    ::close(fd);
    return lines;
  }

  const std::vector<std::string>& languages_;
  const base::CancelToken& token_;
  std::unordered_map<std::string, std::string> table_;
  std::vector<Level> levels_;
  std::optional<std::size_t> repo_depth_;
  GlobalRules globals_;
  // Tells "not looked up yet" from "looked up, none found"; git_global_path_ is empty in both
  // cases.
  bool git_global_loaded_ = false;
  std::optional<fs::path> git_global_path_;
  std::vector<SourceFile> files_;
};

}  // namespace

std::expected<std::vector<SourceFile>, WalkError> walk_project(
    const fs::path& root, const std::vector<std::string>& languages,
    const base::CancelToken& token, const WalkOptions& options) {
  return Walker(languages, token).run(root, options);
}

std::pair<std::vector<FileInfo>, std::vector<std::string>> collect_directories(
    const std::vector<SourceFile>& files) {
  std::vector<FileInfo> infos;
  std::unordered_set<std::string> folders;
  infos.reserve(files.size());
  for (const SourceFile& f : files) {
    const fs::path parent = f.relative_path.parent_path();
    // Files directly in the root have an empty parent and add no folder. "src/app/main.rs" adds
    // src/app but not src.
    if (!parent.empty()) folders.insert(folder_path_text(parent));
    infos.push_back(FileInfo{path_text(f.relative_path), f.size, f.lines, f.language});
  }
  return {std::move(infos), std::vector<std::string>(folders.begin(), folders.end())};
}

}  // namespace vorl::core::code_analyzer
