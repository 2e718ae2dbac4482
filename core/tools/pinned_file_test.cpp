// A symlink put in place after the root check must not lead a read or a
// write out of the checked folder.
#include "core/tools/pinned_file.hpp"

#include <gtest/gtest.h>

#include "core/tools/tool_test_support.hpp"

namespace vorl::core::tools {
namespace {

namespace fs = std::filesystem;

// Puts a symlink in the way at different moments: as a folder before open, as the file itself, and
// in place of a folder after open. The folder outside must come through untouched each time. The
// expected messages hold the system's error text, so they also pin which step refused.
class PathPinning : public test_support::WorkspaceTest {
 protected:
  fs::path outside(const std::string& name) const { return root_ / "outside" / name; }
};

TEST_F(PathPinning, FolderSwappedForALinkIsRefused) {
  fs::create_directory_symlink(root_ / "outside", cwd_ / "sub");
  // Folder creation is on to show that a link counts as an error and not as a missing folder to be
  // made.
  const auto file = PinnedFile::open(cwd_ / "sub" / "f.txt", /*create_folders=*/true);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message(),
            "Failed to open " + (cwd_ / "sub").string() + ": Not a directory");
  EXPECT_TRUE(fs::is_empty(root_ / "outside"));
}

TEST_F(PathPinning, FileSwappedForALinkIsNeitherReadNorFollowed) {
  write("../../outside/secret.txt", "secret");
  fs::create_symlink(outside("secret.txt"), cwd_ / "f.txt");
  const auto file = PinnedFile::open(cwd_ / "f.txt", false);
  // Opening succeeds because the walk ends at the parent; the link is met only by read.
  ASSERT_TRUE(file);
  const auto text = file->read({});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(),
            "Failed to open " + (cwd_ / "f.txt").string() + ": Too many levels of symbolic links");
  const auto entry = file->entry();
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->is_regular);
  ASSERT_TRUE(file->replace("new", entry));  // the link itself is replaced
  EXPECT_EQ(vorl::testing::read_file(outside("secret.txt")), "secret");
  EXPECT_FALSE(fs::is_symlink(cwd_ / "f.txt"));
  EXPECT_EQ(vorl::testing::read_file(cwd_ / "f.txt"), "new");
}

TEST_F(PathPinning, StaysInTheFolderItOpened) {
  const auto file = PinnedFile::open(cwd_ / "a" / "b" / "f.txt", /*create_folders=*/true);
  ASSERT_TRUE(file) << file.error().message();
  // The descriptor stays with the folder through the rename, so the write lands under "moved" and
  // not behind the new link.
  fs::rename(cwd_ / "a", cwd_ / "moved");
  fs::create_directory_symlink(root_ / "outside", cwd_ / "a");
  ASSERT_TRUE(file->replace("x", file->entry()));
  EXPECT_EQ(vorl::testing::read_file(cwd_ / "moved" / "b" / "f.txt"), "x");
  EXPECT_TRUE(fs::is_empty(root_ / "outside"));
}

}  // namespace
}  // namespace vorl::core::tools
