// The project walk: ignore rules checked against git itself, the skip rules,
// line counts, filters and the structure's folder list.
#include "core/code_analyzer/project_walk.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace vorl::core::code_analyzer {
namespace {

namespace fs = std::filesystem;

// Walks and returns the relative paths as a set, so tests do not depend on listing order. The
// default options name a file that does not exist, which keeps an ignore file in the current
// folder from changing results. A failed walk is reported and gives an empty set.
std::set<std::string> walked(const fs::path& root, const std::vector<std::string>& filter = {},
                             const WalkOptions& options = {.global_ignore_file = "/nonexistent"}) {
  auto files = walk_project(root, filter, base::CancelToken(), options);
  EXPECT_TRUE(files.has_value()) << files.error().message;
  std::set<std::string> out;
  if (files) {
    for (const auto& f : *files) out.insert(f.relative_path.string());
  }
  return out;
}

// Empty files at the given places below `dir`.
void touch(const vorl::testing::TempDir& dir, std::initializer_list<const char*> names) {
  for (const char* name : names) dir.write(name, "");
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next step.
  std::ofstream(path, std::ios::binary) << text;
}

// Returns the command's standard output. The exit status is dropped, so a caller that wants error
// messages must redirect them with 2>&1.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Keeps git's and our view of the user's configuration inside a fake home.
class GitHome {
 public:
  GitHome() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) old_xdg_ = xdg;
    // This variable would take precedence over the home folder, both for git and in
    // global_git_ignore_path().
    unsetenv("XDG_CONFIG_HOME");
  }
  ~GitHome() {
    // Puts the old value back; if there was none, the variable simply stays unset.
    if (old_xdg_) setenv("XDG_CONFIG_HOME", old_xdg_->c_str(), 1);
  }
  const fs::path& path() const { return home_.path(); }

 private:
  std::optional<std::string> old_xdg_;
  vorl::testing::FakeHome home_;
};

TEST(ProjectWalk, IgnoreRulesAgreeWithGitCheckIgnore) {
  GitHome home;
  vorl::testing::TempDir dir;
  const fs::path root = dir.path();
  // Errors are folded into the output, so an empty string means git ran without complaint. Naming
  // the default branch keeps git from printing its hint about it.
  ASSERT_EQ(run("git -c init.defaultBranch=main init -q '" + root.string() + "' 2>&1"), "");
  // `!build/keep.c` comes after `build/` on purpose: git does not re-include a file whose parent
  // folder is excluded.
  dir.write(".gitignore",
            "# comment\n"
            "build/\n"
            "!build/keep.c\n"
            "/top.c\n"
            "*.gen.c\n"
            "!keep.gen.c\n"
            "docs/**/*.c\n"
            "**/vendor\n"
            "a/*/skip.c\n"
            "lib/*.c\n"
            "!lib/main.c\n"
            "trailing.c   \n"
            "\\#hash.c\n"
            "[xy]z.c\n");
  // The nearer file wins: sub/mine.gen.c comes back despite the root's `*.gen.c`, while
  // sub/theirs.gen.c stays ignored. `/anchored.c` covers sub/anchored.c but not
  // sub/deeper/anchored.c.
  dir.write("sub/.gitignore", "local.c\n!top.c\n/anchored.c\n!mine.gen.c\n");
  dir.write(".git/info/exclude", "excluded.c\n");
  // The user's global ignore file at git's default place.
  write_file(home.path() / ".config" / "git" / "ignore", "global.c\n");

  const std::vector<std::string> files = {
      "top.c", "sub/top.c", "src/top.c", "src/x.gen.c", "src/keep.gen.c", "build/b.c",
      "src/build/c.c", "docs/a.c", "docs/x/y/z.c", "vendor/v.c", "src/vendor/w.c",
      "a/b/skip.c", "a/b/c/skip.c", "lib/util.c", "lib/main.c", "lib/deep/util.c",
      "sub/local.c", "sub/deeper/local.c", "sub/anchored.c", "sub/deeper/anchored.c",
      "main.c", "excluded.c", "src/global.c", "trailing.c", "#hash.c", "xz.c", "zz.c",
      "build/keep.c", "sub/mine.gen.c", "sub/theirs.gen.c"};
  std::string stdin_text;
  for (const auto& f : files) {
    dir.write(f, "int x;\n");
    stdin_text += f + "\n";
  }
  // The list's name starts with a dot, so the walk does not report it.
  dir.write(".paths", stdin_text);
  const std::string ignored_text =
      run("cd '" + root.string() + "' && git check-ignore --no-index --stdin < .paths");
  // Starts from the full list and removes each path git prints, one per line, which leaves the
  // files the walk has to find.
  std::set<std::string> expected(files.begin(), files.end());
  std::size_t start = 0;
  while (start < ignored_text.size()) {
    const auto end = ignored_text.find('\n', start);
    expected.erase(ignored_text.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_LT(expected.size(), files.size());  // git did ignore something
  EXPECT_EQ(walked(root), expected);
}

TEST(ProjectWalk, IgnoreFilesOutsideGitAndPrecedence) {
  vorl::testing::TempDir dir;
  dir.write(".gitignore", "a.c\n");  // not a repository: git rules do not apply
  dir.write(".ignore", "b.c\nsub/\n");
  touch(dir, {"a.c", "b.c", "c.c", "d.h", "sub/e.c", "inner/b.c", "inner/c.c"});
  // `!b.c` overrides the outer .ignore. `!c.c` overrides the extra file, because a match in an
  // .ignore file ends the search before the extra rules are asked.
  dir.write("inner/.ignore", "!b.c\n!c.c\n");
  const fs::path extra = dir.write(".extra", "*.h\nc.c\n");
  EXPECT_EQ(walked(dir.path(), {}, {.global_ignore_file = extra}),
            (std::set<std::string>{"a.c", "inner/b.c", "inner/c.c"}));
}

TEST(ProjectWalk, SkipsHiddenUnknownAndLinkedFolders) {
  vorl::testing::TempDir dir;
  // Covers a hidden file and folder, a name without an extension, an unknown extension, and an
  // upper-case extension that must still be recognised.
  touch(dir, {".env", ".hidden/x.c", "Makefile", "notes.txt", "main.PY", "real/lib.rs"});
  // Followed, these two links would form a cycle or list lib.rs more than once.
  fs::create_symlink(dir.path() / "real", dir.path() / "loop");
  fs::create_symlink(dir.path(), dir.path() / "real" / "up");
  // A link to a regular file is listed under its own name.
  fs::create_symlink(dir.path() / "real" / "lib.rs", dir.path() / "alias.rs");
  // A link without a target is not a regular file, so it is skipped and does not fail the walk.
  fs::create_symlink(dir.path() / "missing.c", dir.path() / "dangling.c");
  EXPECT_EQ(walked(dir.path()), (std::set<std::string>{"main.PY", "real/lib.rs", "alias.rs"}));
}

TEST(ProjectWalk, RecordsLanguageSizeAndLines) {
  vorl::testing::TempDir dir;
  dir.write("empty.py", "");
  dir.write("two.c", "a\nb\n");
  // These bytes are not valid UTF-8. Lines are counted on raw bytes, so 3 bytes with one line feed
  // give 2 lines.
  dir.write("bad.py", std::string("\xff\xfe\n", 3));
  auto files = walk_project(dir.path(), {}, base::CancelToken());
  ASSERT_TRUE(files);
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> seen;
  for (const auto& f : *files) {
    // The key joins path and language, so a wrong language shows up as a missing key.
    seen[f.relative_path.string() + " " + f.language] = {f.size, f.lines};
    EXPECT_EQ(f.path, dir.path() / f.relative_path);
  }
  EXPECT_EQ(seen, (std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>{
                      {"empty.py python", {0, 1}}, {"two.c c", {4, 3}}, {"bad.py python", {3, 2}}}));
}

TEST(ProjectWalk, LanguageFilterNamesLanguages) {
  vorl::testing::TempDir dir;
  touch(dir, {"a.c", "b.h", "c.cpp", "d.hpp", "e.rs"});
  // Filter names are matched without regard to case. "C" takes .c and .h but not .cpp or .hpp, an
  // unknown name lets nothing through, and an empty filter lets everything through.
  const std::pair<std::vector<std::string>, std::set<std::string>> cases[] = {
      {{"Rust"}, {"e.rs"}},
      {{"cpp"}, {"c.cpp", "d.hpp"}},
      {{"C"}, {"a.c", "b.h"}},
      {{"klingon"}, {}},
      {{}, {"a.c", "b.h", "c.cpp", "d.hpp", "e.rs"}},
  };
  for (const auto& [filter, expected] : cases) EXPECT_EQ(walked(dir.path(), filter), expected);
}

TEST(ProjectWalk, SingleFileRootAndCancellation) {
  vorl::testing::TempDir dir;
  const fs::path file = dir.write("src/main.rs", "fn main() {}\n");
  auto one = walk_project(file, {}, base::CancelToken());
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  // The root is the file itself, so nothing is left for a relative path, and hence there is no
  // folder either.
  EXPECT_EQ((*one)[0].relative_path, fs::path());
  EXPECT_TRUE(collect_directories(*one).second.empty());

  base::CancelToken token;
  // Cancelled before the walk starts. The folder must hold an entry, here src, because the token
  // is looked at per entry.
  token.cancel();
  auto cancelled = walk_project(dir.path(), {}, token);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().cancelled);
}

TEST(CollectDirectories, ListsImmediateParentsOnce) {
  // Two files share src/app, which must come out once, and top.rs has no parent folder to add.
  std::vector<SourceFile> files{
      {"/r/src/app/main.rs", "src/app/main.rs", "rust", 1, 1},
      {"/r/src/app/lib.rs", "src/app/lib.rs", "rust", 2, 2},
      {"/r/top.rs", "top.rs", "rust", 3, 3},
  };
  auto [infos, folders] = collect_directories(files);
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos[1].path, "src/app/lib.rs");
  EXPECT_EQ(infos[1].size, 2u);
  // Comparing with a list is sound only because a single folder is expected; the order of several
  // is not defined.
  EXPECT_EQ(folders, std::vector<std::string>{"src/app"});
}

}  // namespace
}  // namespace vorl::core::code_analyzer
