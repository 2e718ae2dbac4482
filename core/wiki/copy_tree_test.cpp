// The ingest folder copy: what it copies and skips, and files that come in
// whole by synced batches.
#include "core/wiki/copy_tree.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "base/files_seam_for_tests.hpp"
#include "core/tools/tool_test_support.hpp"
#include "core/wiki/copy_batch.hpp"
#include "core/wiki/wiki_test_support.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::wiki {
namespace {

namespace fs = std::filesystem;
using test_support::snapshot;

// The syncs and renames a copy makes, in their order: 'f' an fsync, 's' a
// sync of a file system, 'r' a rename. Plain functions, for the seam's table.
std::string g_file_steps;
int fsync_noted(int fd) {
  g_file_steps += 'f';
  return ::fsync(fd);
}
int syncfs_noted(int fd) {
  g_file_steps += 's';
  return ::syncfs(fd);
}
int renameat_noted(int from_dir, const char* from, int to_dir, const char* to) {
  g_file_steps += 'r';
  return ::renameat(from_dir, from, to_dir, to);
}

class CopyTreeTest : public ::testing::Test {
 protected:
  vorl::testing::TempDir dir_;
  fs::path source_ = dir_.path() / "source";
  fs::path target_ = dir_.path() / "out" / "target";

  void write(const fs::path& path, const std::string& text) const {
    (void)dir_.write(path.lexically_relative(dir_.path()), text);
  }
  static bool same_tree(const fs::path& a, const fs::path& b) {
    const std::string command = "diff -r '" + a.string() + "' '" + b.string() + "' >/dev/null";
    return std::system(command.c_str()) == 0;
  }
};

TEST_F(CopyTreeTest, CopiesEmptyAndNestedTreesLevelByLevel) {
  fs::create_directories(source_);
  ASSERT_TRUE(copy_tree_for_ingest(source_, target_).has_value());
  EXPECT_TRUE(fs::is_directory(target_));
  EXPECT_TRUE(fs::is_empty(target_));

  write(source_ / "top.md", "top");
  write(source_ / ".hidden", "h");
  write(source_ / "a/b/c/deep.txt", "deep");
  fs::create_directories(source_ / "a/empty");
  ASSERT_TRUE(copy_tree_for_ingest(source_, target_).has_value());
  EXPECT_TRUE(same_tree(source_, target_));
}

TEST_F(CopyTreeTest, ReplacesFilesOfTheSameNameKeepsOthersAndTimes) {
  write(source_ / "same.md", "new");
  ::chmod((source_ / "same.md").c_str(), 0644);
  const timespec old_times[2] = {{1000000000, 0}, {1500000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (source_ / "same.md").c_str(), old_times, 0), 0);
  write(target_ / "same.md", "old, longer");
  write(target_ / "mine.md", "mine");
  ASSERT_TRUE(copy_tree_for_ingest(source_, target_).has_value());
  EXPECT_EQ(vorl::testing::read_file(target_ / "same.md"), "new");
  EXPECT_EQ(vorl::testing::read_file(target_ / "mine.md"), "mine");
  struct stat info {};
  ASSERT_EQ(::stat((target_ / "same.md").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_mtim.tv_sec, 1500000000);
}

TEST_F(CopyTreeTest, FilesComeInByBatchesEachSyncedOnceBeforeItsRenames) {
  // Two full batches and a last one at the end, over three folders.
  const std::size_t batch_files = kBatchFiles;
  const std::size_t kFiles = 2 * batch_files + 44;
  for (std::size_t i = 0; i < kFiles; ++i) {
    write(source_ / ("d" + std::to_string(i % 3)) / ("f" + std::to_string(i)), std::to_string(i));
  }
  base::files_seam::Calls noted = base::files_seam::calls();
  noted.fsync = fsync_noted;
  noted.syncfs = syncfs_noted;
  noted.renameat = renameat_noted;
  g_file_steps.clear();
  {
    base::files_seam::ScopedCalls seam(noted);
    ASSERT_TRUE(copy_tree_for_ingest(source_, target_).has_value());
  }
  EXPECT_TRUE(same_tree(source_, target_));
  const std::string batch = "s" + std::string(batch_files, 'r');
  EXPECT_EQ(g_file_steps, batch + batch + "s" + std::string(44, 'r'));
}

TEST_F(CopyTreeTest, AFailedSyncOrRenameLeavesNoFileOfItsBatchNorATemporary) {
  write(source_ / "a.md", "a");
  write(source_ / "sub/b.md", "b");
  const struct {
    const char* name;
    base::files_seam::Calls calls;
  } cases[] = {
      {"sync", base::files_seam::syncs_failing()},
      {"rename", base::files_seam::renames_failing()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(target_);
    std::expected<void, CopyTreeError> copied;
    {
      base::files_seam::ScopedCalls seam(c.calls);
      copied = copy_tree_for_ingest(source_, target_);
    }
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().step, CopyTreeError::Step::CopyFile);
    EXPECT_EQ(copied.error().err, EIO);
    EXPECT_EQ(snapshot(target_), (std::map<std::string, std::string>{{"sub", "folder"}}));
  }
}

TEST_F(CopyTreeTest, SkipsLinksAndSpecialFilesWithALogLine) {
  write(source_ / "plain.md", "plain");
  write(dir_.path() / "secret/key", "private");
  fs::create_symlink(dir_.path() / "secret/key", source_ / "file-link");
  fs::create_symlink(dir_.path() / "secret", source_ / "folder-link");
  ASSERT_EQ(::mkfifo((source_ / "pipe").c_str(), 0600), 0);
  tools::test_support::LogCapture log("vorl_ai_core::wiki::copy_tree");
  ASSERT_TRUE(copy_tree_for_ingest(source_, target_).has_value());
  EXPECT_EQ(snapshot(target_), (std::map<std::string, std::string>{{"plain.md", "file plain"}}));
  auto lines = log.lines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          "info Skipped " + (source_ / "file-link").string() + " (not a folder or a regular file)",
          "info Skipped " + (source_ / "folder-link").string() +
              " (not a folder or a regular file)",
          "info Skipped " + (source_ / "pipe").string() + " (not a folder or a regular file)",
      }));
}

TEST_F(CopyTreeTest, RefusesATargetInsideTheSourceBeforeMakingAnything) {
  write(source_ / "a.md", "a");
  fs::create_symlink(source_, dir_.path() / "via-link");
  const fs::path inside[] = {source_, source_ / "raw/copy", dir_.path() / "via-link" / "x"};
  const auto before = snapshot(dir_.path());
  for (const fs::path& target : inside) {
    const auto copied = copy_tree_for_ingest(source_, target);
    ASSERT_FALSE(copied.has_value()) << target;
    EXPECT_EQ(copied.error().step, CopyTreeError::Step::TargetInsideSource);
    EXPECT_EQ(copy_tree_reason(copied.error()),
              "Target " + target.string() + " lies inside the source " + source_.string());
  }
  EXPECT_EQ(snapshot(dir_.path()), before);
}

TEST_F(CopyTreeTest, AMissingSourceFailsAfterTheTargetIsMade) {
  const auto copied = copy_tree_for_ingest(dir_.path() / "missing", target_);
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error().step, CopyTreeError::Step::ReadFolder);
  EXPECT_EQ(copy_tree_reason(copied.error()), "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::is_directory(target_));
}

}  // namespace
}  // namespace vorl::core::wiki
