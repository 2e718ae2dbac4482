// The ingest folder copy: what it copies and skips, and files that come in
// whole by synced batches.
#include "core/wiki/copy_tree.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/files_at.hpp"
#include "base/files_seam_for_tests.hpp"
#include "base/writer_temps.hpp"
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
// This and the two functions below note the step before making the real call, so a call that fails
// is noted as well.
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

// dir_ must stay the first member, since the two paths are built from it. The "out" folder is not
// made here, so a copy to target_ has to make the missing parent itself.
class CopyTreeTest : public ::testing::Test {
 protected:
  vorl::testing::TempDir dir_;
  fs::path source_ = dir_.path() / "source";
  fs::path target_ = dir_.path() / "out" / "target";

  void write(const fs::path& path, const std::string& text) const {
    (void)dir_.write(path.lexically_relative(dir_.path()), text);
  }
  // diff -r compares names and contents, not modes or times; those need checks of their own.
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
  // The target exists by now, left by the first copy, so this one also covers filling an existing
  // folder.
  ASSERT_TRUE(copy_tree_for_ingest(source_, target_).has_value());
  EXPECT_TRUE(same_tree(source_, target_));
}

// The old text is longer than the new one, so writing over it in place without truncating would
// leave a tail and fail. The source has mode 0644 to show that the copy's 0600 is not taken from
// it.
TEST_F(CopyTreeTest, ReplacesFilesOfTheSameNameKeepsOthersAndTimes) {
  write(source_ / "same.md", "new");
  ::chmod((source_ / "same.md").c_str(), 0644);
  // The first entry is the access time, the second the modification time, which is the one checked
  // below.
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

// The steps of batches of these many files, each synced once before its renames.
std::string batch_steps(std::initializer_list<std::size_t> batches) {
  // For {3, 2} this gives "srrrsrr".
  std::string steps;
  for (const std::size_t files : batches) steps += "s" + std::string(files, 'r');
  return steps;
}

// The recorded steps must match exactly, so an 'f' anywhere, a second sync in a batch or a rename
// ahead of its sync fails the case. With kBatchFolders at 128 / 2 - 1 = 63, the last case has 131
// files, each in a folder of its own, and expects batches of 63, 63 and 5. The batches do not mix
// in the record although full ones run on their own thread, because a batch is sent off after the
// one before it has ended.
TEST_F(CopyTreeTest, FilesComeInByBatchesEachSyncedOnceBeforeItsRenames) {
  const std::size_t folders = kBatchFolders;
  const struct {
    const char* name;
    std::size_t files;
    std::size_t folders;  // file i goes to folder i % folders
    std::string steps;
  } cases[] = {
      {"files of one folder wait for one sync at the end", 300, 1, batch_steps({300})},
      {"files of a few folders too", 172, 3, batch_steps({172})},
      {"a batch ends once its files go to as many folders as it holds", 2 * folders + 5,
       2 * folders + 5, batch_steps({folders, folders, 5})},
  };
  // Starts from the calls in force and replaces three, so the rest of the table works as before.
  base::files_seam::Calls noted = base::files_seam::calls();
  noted.fsync = fsync_noted;
  noted.syncfs = syncfs_noted;
  noted.renameat = renameat_noted;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(source_);
    fs::remove_all(target_);
    for (std::size_t i = 0; i < c.files; ++i) {
      write(source_ / ("d" + std::to_string(i % c.folders)) / ("f" + std::to_string(i)),
            std::to_string(i));
    }
    // Drops the steps of the case before, so that each record starts empty.
    g_file_steps.clear();
    {
      base::files_seam::ScopedCalls seam(noted);
      ASSERT_TRUE(copy_tree_for_ingest(source_, target_).has_value());
    }
    EXPECT_TRUE(same_tree(source_, target_));
    EXPECT_EQ(g_file_steps, c.steps);
  }
}

// The two files go to two folders, far below a batch's limit, so they wait together and meet the
// failure at the final commit. The folder "sub" is expected to remain: folders are made during the
// walk and are not part of a batch.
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
    // A default std::expected holds success, so the check below passes only through the copy's own
    // result. It is declared outside the block to outlive the replaced calls.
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

// At the copy's sync, a note made in each folder of the copy that a page
// can be written to (those not named as temporaries): a write of a new name
// first clears the temporaries of gone writers from its folder.
fs::path g_copy_target;
// The folders are listed first and written to afterwards, so the notes do not change a tree that
// is still being walked. The staging folder is left out by its name. The real sync follows, and
// the copy goes on to its renames.
int syncfs_writing_beside(int fd) {
  std::vector<fs::path> folders{g_copy_target};
  for (const auto& entry : fs::recursive_directory_iterator(g_copy_target)) {
    if (entry.is_directory() && !base::is_writer_temp_name(entry.path().filename().string())) {
      folders.push_back(entry.path());
    }
  }
  for (const fs::path& folder : folders) {
    const base::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    (void)base::create_file_at(dir.get(), "note.md", "mine", 0600, folder / "note.md");
  }
  return ::syncfs(fd);
}

// By the time of the sync the waiting files are closed and have given up their locks, so in the
// target's own folders a writer's clean-up could take them for leftovers. The test writes to each
// of those folders at that moment and expects all three files to arrive beside the notes.
TEST_F(CopyTreeTest, WritesBesideTheWaitingFilesLeaveThemToTheirCopy) {
  write(source_ / "a.md", "a");
  write(source_ / "sub/b.md", "b");
  write(source_ / "sub/deep/c.md", "c");
  fs::create_directories(target_);
  base::files_seam::Calls writing = base::files_seam::calls();
  writing.syncfs = syncfs_writing_beside;
  // The replaced syncfs gets nothing but a descriptor, so the target reaches it through this
  // global.
  g_copy_target = target_;
  std::expected<void, CopyTreeError> copied;
  {
    base::files_seam::ScopedCalls seam(writing);
    copied = copy_tree_for_ingest(source_, target_);
  }
  ASSERT_TRUE(copied.has_value()) << copy_tree_reason(copied.error());
  EXPECT_EQ(snapshot(target_), (std::map<std::string, std::string>{
                                   {"a.md", "file a"},
                                   {"note.md", "file mine"},
                                   {"sub", "folder"},
                                   {"sub/b.md", "file b"},
                                   {"sub/note.md", "file mine"},
                                   {"sub/deep", "folder"},
                                   {"sub/deep/c.md", "file c"},
                                   {"sub/deep/note.md", "file mine"},
                               }));
}

// Both links lead to things that exist, so following either would bring "private" into the copy
// and show up in the snapshot.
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
  // readdir gives entries in no fixed order, so the lines are sorted to match the expected list,
  // which is in order of name.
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

// The targets are the source itself, a folder below it that does not exist yet, and a path through
// a link; the last does not begin with the source's path, so comparing the plain text would let it
// pass. The message names the target as the caller gave it, not as resolved.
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
  // The snapshot covers the whole temporary folder, so a parent made anywhere in it before the
  // refusal would be seen.
  EXPECT_EQ(snapshot(dir_.path()), before);
}

// Pins the order of the steps: the target is made first, then opening the source fails with
// ENOENT, whose text is expected here.
TEST_F(CopyTreeTest, AMissingSourceFailsAfterTheTargetIsMade) {
  const auto copied = copy_tree_for_ingest(dir_.path() / "missing", target_);
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error().step, CopyTreeError::Step::ReadFolder);
  EXPECT_EQ(copy_tree_reason(copied.error()), "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::is_directory(target_));
}

}  // namespace
}  // namespace vorl::core::wiki
