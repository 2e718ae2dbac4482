// The editor's watch of its files: each change on disk told once, whoever
// made it and however (a write in place, a rename over the file, a deletion);
// a save refused over a change the tab has not taken, and made once the
// user says so; the monitor telling the page without being asked.
#include "app/commands/editor/watched_files.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/commands/command_harness_for_tests.hpp"
#include "app/commands/editor/file_watch_commands.hpp"
#include "app/platform/display_for_tests.hpp"
#include "testing/scoped_cwd.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vorl::testing::read_file;

// Drives the registry in two ways: directly, with a WatchedFiles of the test's own and a look
// called by hand after each change, and through the page's commands, where the monitor's thread
// has to notice the change itself. The tables of steps and cases run in order on one file and one
// entry, so each row starts from what the row before it left. Moving or removing a row changes
// what later rows should expect.
void put_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// As editors, sed -i and the program's own writers replace a file.
void rename_over(const fs::path& path, const std::string& text) {
  // The temporary file lies in the same folder, so the rename stays within one file system and
  // swaps the file in a single step, giving the path a new inode.
  const fs::path temporary = path.string() + ".new";
  put_text(temporary, text);
  fs::rename(temporary, path);
}

std::expected<void, std::string> written() { return {}; }

class WatchedFilesTest : public ::testing::Test {
 protected:
  // Uses dir_, which must stay declared before file_, since members are built in the order of
  // declaration.
  WatchedFilesTest() : file_(fs::canonical(dir_.path()) / "a.py") { put_text(file_, "one\n"); }

  vorl::testing::TempDir dir_;
  fs::path file_;
  WatchedFiles files_;
};

TEST_F(WatchedFilesTest, EachChangeOnDiskIsToldOnce) {
  const std::string path = file_.string();
  const auto change = [&](const std::string& content) { return DiskChange{path, content, false}; };
  const DiskChange deleted{path, "", true};
  ASSERT_EQ(files_.know(path, file_, "one\n"), std::nullopt);
  struct Step {
    const char* what;
    std::function<void()> act;
    std::optional<DiskChange> told;
  };
  // The tab knows "one\n" throughout. Returning to it clears what was told, which is why "three\n"
  // is reported a second time after it but not when merely renamed over itself. "one\n" and
  // "two\n" have the same length, so a write in place shows in the file's times and not in its
  // size. The last row's bytes are not valid UTF-8 and so are not reported.
  const Step steps[] = {
      {"nothing happened", [] {}, std::nullopt},
      {"written in place", [&] { put_text(file_, "two\n"); }, change("two\n")},
      {"looked at again", [] {}, std::nullopt},
      {"renamed over", [&] { rename_over(file_, "three\n"); }, change("three\n")},
      {"the same text renamed over again", [&] { rename_over(file_, "three\n"); }, std::nullopt},
      {"back to what the tab knows", [&] { put_text(file_, "one\n"); }, std::nullopt},
      {"then the told text once more", [&] { put_text(file_, "three\n"); }, change("three\n")},
      {"deleted", [&] { fs::remove(file_); }, deleted},
      {"still deleted", [] {}, std::nullopt},
      {"created again as the tab knows it", [&] { put_text(file_, "one\n"); }, std::nullopt},
      {"deleted again", [&] { fs::remove(file_); }, deleted},
      {"created with other text", [&] { put_text(file_, "four\n"); }, change("four\n")},
      {"not text", [&] { put_text(file_, "\xff\xfe"); }, std::nullopt},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(files_.look(path), step.told) << step.what;
  }
  // A path without an entry gives no change rather than an error.
  EXPECT_EQ(files_.look("/not/watched"), std::nullopt);
}

TEST_F(WatchedFilesTest, ATabThatReadAnOlderTextHearsOfTheNewOneAtOnce) {
  // Written before the first know, so that call itself has to report the difference, with no look
  // in between.
  put_text(file_, "newer\n");
  EXPECT_EQ(files_.know(file_.string(), file_, "one\n"), (DiskChange{file_.string(), "newer\n", false}));
  // Taken: the tab knows it now.
  EXPECT_EQ(files_.know(file_.string(), file_, "newer\n"), std::nullopt);
  EXPECT_EQ(files_.look(file_.string()), std::nullopt);
}

TEST_F(WatchedFilesTest, ASaveOverAChangeTheTabHasNotTakenIsRefusedUntilTheUserSaysSo) {
  const std::string path = file_.string();
  ASSERT_EQ(files_.know(path, file_, "one\n"), std::nullopt);
  // Counts the runs of the callback, so a refused save can be shown not to have called it at all.
  int writes = 0;
  const auto write = [&] {
    ++writes;
    put_text(file_, "mine\n");
    return written();
  };
  struct Case {
    const char* what;
    std::function<void()> before;
    bool overwrite;
    // None means the save must succeed.
    std::optional<std::string> refusal;
  };
  // The second row passes because the first save made "mine\n" the known text. Telling a change
  // does not make it known, so the fourth row is still refused after its look. The two overwrite
  // rows skip the comparison, and the last one passes it because know took "theirs\n" before the
  // save.
  const Case cases[] = {
      {"unchanged", [] {}, false, std::nullopt},
      {"after the save, its own text is what the tab knows", [] {}, false, std::nullopt},
      {"changed by another", [&] { rename_over(file_, "theirs\n"); }, false, kChangedOnDisk},
      {"the change told but not taken", [&] { (void)files_.look(path); }, false, kChangedOnDisk},
      {"overwritten as the user chose", [] {}, true, std::nullopt},
      {"deleted", [&] { fs::remove(file_); }, false, kDeletedOnDisk},
      {"created again as the user chose", [] {}, true, std::nullopt},
      {"the user kept the tab's text over theirs", [&] {
         put_text(file_, "theirs\n");
         (void)files_.know(path, file_, "theirs\n");
       }, false, std::nullopt},
  };
  for (const Case& c : cases) {
    c.before();
    // Read after the row's own change and before the save; "(none)" lets the later comparison
    // cover a missing file too.
    const std::string disk = fs::exists(file_) ? read_file(file_) : "(none)";
    const int before = writes;
    const auto saved = files_.write(path, "mine\n", c.overwrite, write);
    if (c.refusal) {
      EXPECT_EQ(saved, std::unexpected(std::string(*c.refusal))) << c.what;
      EXPECT_EQ(writes, before) << c.what;
      EXPECT_EQ(fs::exists(file_) ? read_file(file_) : "(none)", disk) << c.what;
    } else {
      // The streamed part is evaluated only when the check fails, so error() is not called on a
      // success.
      EXPECT_TRUE(saved) << c.what << ": " << saved.error();
      EXPECT_EQ(read_file(file_), "mine\n") << c.what;
    }
  }
  // A file no tab watches is written as asked.
  EXPECT_TRUE(files_.write("/elsewhere", "x", false, written));
}

// The commands as the page calls them, in the home folder H, working in
// H/proj: H is the one allowed root.
class FileWatchCommandsTest : public ::testing::Test {
 protected:
  FileWatchCommandsTest()
      : home_(fs::canonical(fake_home_.path())),
        file_(home_ / "b.py"),
        cwd_((fs::create_directories(home_ / "proj"), home_ / "proj")) {
    // The folder for cwd_ is created inside its initializer because working_, declared after it,
    // enters that folder during construction. The file exists before a test sends its first
    // command.
    put_text(file_, "print(1)\n");
  }
  // The registry and the monitors outlive the test, and the monitor's callback holds this
  // harness's app handle. The body runs before the members are destroyed, so harness_ can still
  // take the call. Where the test has already unwatched the path, forget finds no entry and no
  // monitor is touched.
  ~FileWatchCommandsTest() override { (void)harness_.call("editor_unwatch", {{"path", file_.string()}}); }

  std::string call(const std::string& name, json args) {
    auto reply = vorl::testing::reply_text(harness_.call(name, std::move(args)));
    // Success and failure become one string, so a single comparison checks both the outcome and
    // its text.
    return reply ? *reply : "error: " + reply.error();
  }
  std::vector<json> told() const { return harness_.host().events(kEditorFileChanged); }

  vorl::testing::FakeHome fake_home_;
  fs::path home_, file_, cwd_;
  vorl::testing::ScopedCwd working_{cwd_};
  vorl::testing::CommandHarness harness_;
};

TEST_F(FileWatchCommandsTest, AChangeByAnotherProgramIsToldAndASaveOverItWaitsForTheUser) {
  const std::string path = file_.string();
  // The content equals the file's, so the watch itself must not emit an event.
  ASSERT_EQ(call("editor_watch", {{"path", path}, {"content", "print(1)\n"}}), "null");
  EXPECT_TRUE(told().empty());

  rename_over(file_, "print(2)\n");
  const json change = {{"path", path}, {"content", "print(2)\n"}, {"deleted", false}};
  // The event comes from the monitors' thread, so it is waited for, up to 20 seconds.
  EXPECT_TRUE(vorl::testing::wait_until([&] { return !told().empty(); }, std::chrono::seconds(20)));
  ASSERT_EQ(told(), std::vector<json>{change});

  // The page has heard of the change but has not taken it, so a plain save is still refused.
  EXPECT_EQ(call("save_file", {{"path", path}, {"content", "mine\n"}}),
            std::string("error: Failed to save file: ") + kChangedOnDisk);
  EXPECT_EQ(read_file(file_), "print(2)\n");
  EXPECT_EQ(call("overwrite_file", {{"path", path}, {"content", "mine\n"}}), "null");
  EXPECT_EQ(read_file(file_), "mine\n");
  // Needs no overwrite, because the overwrite before it made "mine\n" the known text.
  EXPECT_EQ(call("save_file", {{"path", path}, {"content", "mine again\n"}}), "null");

  fs::remove(file_);
  // The total must be two: the change by another program and this deletion. The page's own two
  // saves add no event.
  EXPECT_TRUE(vorl::testing::wait_until([&] { return told().size() == 2; }, std::chrono::seconds(20)));
  EXPECT_EQ(told().back(), (json{{"path", path}, {"content", ""}, {"deleted", true}}));
  EXPECT_EQ(call("save_file", {{"path", path}, {"content", "mine\n"}}),
            std::string("error: Failed to save file: ") + kDeletedOnDisk);
  EXPECT_FALSE(fs::exists(file_));

  // Unwatched, the file is the page's to write as before.
  ASSERT_EQ(call("editor_unwatch", {{"path", path}}), "null");
  // Without an entry the deletion check is skipped, so the same save that was refused above now
  // creates the file.
  EXPECT_EQ(call("save_file", {{"path", path}, {"content", "new\n"}}), "null");
  EXPECT_EQ(read_file(file_), "new\n");
}

TEST_F(FileWatchCommandsTest, AWatchOutsideTheAllowedRootsIsRefused) {
  vorl::testing::TempDir outside;
  const fs::path file = fs::canonical(outside.path()) / "c.py";
  put_text(file, "x\n");
  // Only the prefix is compared; the reason after it comes from writable_place.
  EXPECT_TRUE(call("editor_watch", {{"path", file.string()}, {"content", "x\n"}}).starts_with("error: Failed to watch file: "));
}

}  // namespace
}  // namespace vorl::app::commands
