// The walk for session files: exact extension, depth first, nothing reported.
#include "core/session/jsonl_files.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace vorl::core::session {
namespace {

namespace fs = std::filesystem;

// Runs the walk over real temporary folders, once with near-miss names and a loop of links, and
// once with paths that are not folders.
TEST(CollectJsonlFiles, TakesExactExtensionsBelowTheFolder) {
  testing::TempDir dir;
  dir.write("a.jsonl", "");
  dir.write("A.JSONL", "");
  dir.write(".jsonl", "");
  dir.write("a.jsonl.tmp-x1", "");
  dir.write("sub/b.jsonl", "");
  dir.write("sub/deeper/c.jsonl", "");
  // Leads back to the top folder; a walk that did not remember its folders would go round through
  // sub/loop again.
  fs::create_directory_symlink(dir.path(), dir.path() / "sub" / "loop");

  // An entry already in the list shows that results are appended.
  std::vector<fs::path> files = {"kept-first"};
  collect_jsonl_files(dir.path(), files);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0], "kept-first");
  // Sorted because the order of a directory listing is unspecified.
  std::vector<fs::path> found(files.begin() + 1, files.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<fs::path>{dir.path() / "a.jsonl", dir.path() / "sub/b.jsonl",
                                          dir.path() / "sub/deeper/c.jsonl"}));
  // Depth first: the subfolder's files come together, deeper ones right after b's folder.
  const auto b = std::find(files.begin(), files.end(), dir.path() / "sub/b.jsonl");
  const auto c = std::find(files.begin(), files.end(), dir.path() / "sub/deeper/c.jsonl");
  // Either file may come first, but a.jsonl from the top folder must not fall between them.
  EXPECT_EQ(std::abs(std::distance(b, c)), 1);
}

TEST(CollectJsonlFiles, NoFolderLeavesTheListAlone) {
  testing::TempDir dir;
  const fs::path file = dir.write("x.jsonl", "");
  std::vector<fs::path> files;
  collect_jsonl_files(dir.path() / "missing", files);
  // Has the right extension, but is a file and not a folder to walk.
  collect_jsonl_files(file, files);
  EXPECT_TRUE(files.empty());
}

}  // namespace
}  // namespace vorl::core::session
