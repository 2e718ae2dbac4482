// Writes inside an open folder.
#include "base/files_at.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files_seam.hpp"
#include "base/files_seam_for_tests.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::base {
namespace {

namespace fs = std::filesystem;
using vorl::testing::TempDir;

using vorl::testing::file_mode;

using vorl::base::files_seam::fsync_eio;
// Fills the table's renameat slot. errno has to be set along with the -1, since the test expects
// EIO in the code of the returned error.
int renameat_eio(int, const char*, int, const char*) {
  errno = EIO;
  return -1;
}
int linkat_eio(int, const char*, int, const char*, int) {
  errno = EIO;
  return -1;
}

class FilesAtTest : public ::testing::Test {
 protected:
  // O_PATH gives a descriptor that can anchor the *at calls but cannot be read, so entries() lists
  // the folder by its path instead.
  FilesAtTest() : folder_(::open(dir_.path().c_str(), O_PATH | O_DIRECTORY)) {}
  // The iterator yields hidden names too, so a leftover temporary would raise the count.
  [[nodiscard]] std::size_t entries() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()));
  }
  // Must stay declared before folder_: members are built in this order, and folder_ opens the path
  // of dir_.
  TempDir dir_;
  UniqueFd folder_;
};

TEST_F(FilesAtTest, ReplaceSetsTheChosenModeAndLeavesNoTemporary) {
  const fs::path file = dir_.path() / "page.md";
  const mode_t old_umask = ::umask(022);
  // A new file gets create_mode less the umask: 0666 without the bits of 022 is 0644.
  ASSERT_TRUE(replace_file_at(folder_.get(), "page.md", "one",
                              {.create_mode = 0666, .keep = std::nullopt}, file));
  EXPECT_EQ(file_mode(file), 0644u);
  ASSERT_TRUE(replace_file_at(folder_.get(), "page.md", "two", {.keep = 0640}, file));
  ::umask(old_umask);
  EXPECT_EQ(vorl::testing::read_file(file), "two");
  EXPECT_EQ(file_mode(file), 0640u);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FilesAtTest, AFailedStepKeepsTheOldFileAndRemovesTheTemporary) {
  const fs::path file = dir_.write("page.md", "old");
  // Each table copies the calls in use and breaks one step. The failed sync ends the write before
  // its rename; the second table lets the sync pass and fails at the rename.
  files_seam::Calls failing_sync = files_seam::calls();
  failing_sync.fsync = fsync_eio;
  files_seam::Calls failing_rename = files_seam::calls();
  failing_rename.renameat = renameat_eio;
  for (const auto& calls : {failing_sync, failing_rename}) {
    files_seam::ScopedCalls seam(calls);
    const auto replaced = replace_file_at(folder_.get(), "page.md", "new", {}, file);
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().code.value(), EIO);
    EXPECT_EQ(vorl::testing::read_file(file), "old");
    EXPECT_EQ(entries(), 1u);
  }
}

TEST_F(FilesAtTest, CreateNeverReplaces) {
  const fs::path file = dir_.path() / "note.md";
  ASSERT_TRUE(create_file_at(folder_.get(), "note.md", "first", 0600, file));
  const auto again = create_file_at(folder_.get(), "note.md", "second", 0600, file);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code.value(), EEXIST);
  EXPECT_EQ(vorl::testing::read_file(file), "first");
  EXPECT_EQ(file_mode(file), 0600u);
  {
    files_seam::Calls calls = files_seam::calls();
    // The link fails after the content went into a temporary; the count below must still find
    // note.md alone.
    calls.linkat = linkat_eio;
    files_seam::ScopedCalls seam(calls);
    EXPECT_FALSE(create_file_at(folder_.get(), "other.md", "x", 0600, file).has_value());
  }
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace vorl::base
