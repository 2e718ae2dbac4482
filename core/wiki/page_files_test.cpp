// A write that fails or dies half way leaves the old page whole, and the
// temporary file it may leave behind is no page to list or search.
#include "core/wiki/page_files.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/files_seam.hpp"
#include "base/files_seam_for_tests.hpp"
#include "core/wiki/wiki_test_support.hpp"
#include "core/wiki/wiki_tool.hpp"

namespace vorl::core::wiki {
namespace {

namespace fs = std::filesystem;
namespace seam = base::files_seam;

using vorl::base::files_seam::fsync_eio;
int renameat_enospc(int, const char*, int, const char*) {
  errno = ENOSPC;
  return -1;
}
int linkat_eio(int, const char*, int, const char*, int) {
  errno = EIO;
  return -1;
}
int renameat_dies(int, const char*, int, const char*) {
  ::raise(SIGKILL);
  return -1;
}

class PageFilesTest : public test_support::WikiTest {
 protected:
  // The unfinished "new text, longer" also contains "text", so a temporary file that was searched
  // would add a second hit here.
  void expect_old_page_and_no_visible_temporary() const {
    EXPECT_EQ(read("pages/page.md"), "old text\n");
    EXPECT_EQ(list_action(root_, "pages").text, "📄 page");
    EXPECT_EQ(search_action(root_, "text").text, "📄 pages/page.md (lines: [1])\n   old text");
  }
};

TEST_F(PageFilesTest, AFailedSyncOrRenameKeepsTheOldPage) {
  write("pages/page.md", "old text\n");
  const struct {
    const char* name;
    seam::Calls calls;
    const char* answer;
  } cases[] = {
      {"fsync",
       {seam::calls().write, fsync_eio, seam::calls().rename, seam::calls().renameat,
        seam::calls().linkat},
       "Failed to write: Input/output error (os error 5)"},
      {"rename",
       {seam::calls().write, seam::calls().fsync, seam::calls().rename, renameat_enospc,
        seam::calls().linkat},
       "Failed to write: No space left on device (os error 28)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The block ends `failing` before the folder is inspected, and each case starts again from
      // the old page.
      seam::ScopedCalls failing(c.calls);
      const ActionOutcome outcome = write_action(root_, "pages/page.md", "new text, longer\n");
      EXPECT_TRUE(outcome.failure);
      EXPECT_EQ(outcome.text, c.answer);
    }
    // One entry in the raw snapshot means that a failed write has removed its temporary file, not
    // merely hidden it.
    EXPECT_EQ(test_support::snapshot(root_ / "pages"),
              (std::map<std::string, std::string>{{"page.md", "file old text\n"}}));
    expect_old_page_and_no_visible_temporary();
  }
}

TEST_F(PageFilesTest, AFailedDailyNoteLinkLeavesNoNote) {
  seam::Calls calls = seam::calls();
  calls.linkat = linkat_eio;
  seam::ScopedCalls failing(calls);
  const ActionOutcome outcome = new_daily_action(root_);
  EXPECT_EQ(outcome.text, "Failed to create daily: Input/output error (os error 5)");
  // The folder itself is made before the link step, so it exists but must hold neither a note nor
  // a temporary file.
  EXPECT_TRUE(fs::is_empty(root_ / "daily"));
}

TEST_F(PageFilesTest, AWriterKilledBeforeTheRenameLeavesTheOldPage) {
  write("pages/page.md", "old text\n");
  // SIGKILL can't be caught, so the write runs in a child and the test process survives to look at
  // the folder.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    seam::Calls calls = seam::calls();
    calls.renameat = renameat_dies;
    seam::ScopedCalls dying(calls);
    (void)write_action(root_, "pages/page.md", "new text, longer\n");
    ::_exit(0);  // not reached: the rename kills the process
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that never reached the rename would exit with 0 and fail here.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // The synced temporary file is still there beside the page.
  EXPECT_EQ(test_support::snapshot(root_ / "pages").size(), 2u);
  expect_old_page_and_no_visible_temporary();
}

}  // namespace
}  // namespace vorl::core::wiki
