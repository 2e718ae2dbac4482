/*
 * Checks the path-based file helpers, mostly on real files in fresh temporary folders: rewrites,
 * creations, appends, bounded reads, private folders and temporary files. Failures that a disk
 * does not produce on demand come from plain functions put into the seam's call table, which a
 * ScopedCalls object swaps in and restores at the end of its block. Some of those functions share
 * the globals g_calls, g_changed_fd and g_change, so a test sets them before it installs the
 * table. After a write, many tests list the folder again to see that no temporary stayed behind.
 */
#include "base/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/files_seam.hpp"
#include "base/files_seam_for_tests.hpp"
#include "base/regular_file.hpp"
#include "base/writer_temps.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace vorl::base;
using vorl::testing::TempDir;

namespace {

using vorl::testing::file_mode;

// Names in `dir` other than `keep`: leftovers of a rewrite.
std::vector<std::string> others(const fs::path& dir, const std::string& keep) {
  std::vector<std::string> names;
  // Hidden names are listed as well, which matters because the writers' temporaries begin with a
  // dot.
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
  }
  return names;
}

// Lets umask 0 show the modes the code asks for.
class ZeroUmask {
 public:
  // umask() returns the mask it replaces, which the destructor puts back. The mask belongs to the
  // whole process, so it also affects files made by other threads meanwhile.
  ZeroUmask() : saved_(::umask(0)) {}
  ~ZeroUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

// A copy of the table in use at the moment of the call, so it holds the system's calls only while
// no ScopedCalls is alive.
files_seam::Calls real() { return files_seam::calls(); }

// Seam replacements. Plain functions, since the table holds function pointers.
int g_calls = 0;
ssize_t write_enospc(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}
ssize_t write_eintr_once(int fd, const void* data, size_t size) {
  // Only the first call after g_calls was set to 0 is interrupted; later ones reach the real
  // write. A test that forgets the reset may see no EINTR at all.
  if (g_calls++ == 0) {
    errno = EINTR;
    return -1;
  }
  return ::write(fd, data, size);
}
// A short count is a legal result of write, not an error, so a caller has to compare it with the
// size it asked for.
ssize_t write_three_bytes(int fd, const void* data, size_t size) {
  return ::write(fd, data, size < 3 ? size : 3);
}
using vorl::base::files_seam::fsync_eio;
int rename_exdev(const char*, const char*) {
  errno = EXDEV;
  return -1;
}

// The file a read changes as another program would while it is read: the
// descriptor that changes it, and how it changes it.
int g_changed_fd = -1;
enum class Change { Grows, Shrinks };
Change g_change = Change::Grows;
// Changes the file before each read, so even the first read meets a file that differs from the one
// opened. The cap of 4096 bytes forces many reads: 100000 bytes take at least 25, and a growing
// file gains 9 bytes before each of them.
ssize_t read_while_changed(int fd, void* data, size_t size) {
  if (g_calls++ < 1000) {  // bounded, so a reader that follows the file still ends
    if (g_change == Change::Grows) (void)!::write(g_changed_fd, "appended\n", 9);
    else (void)!::ftruncate(g_changed_fd, 5);
  }
  return ::read(fd, data, size < 4096 ? size : 4096);
}

}  // namespace

TEST(Files, AtomicRewriteReplacesContentPrivatelyAndLeavesNothingBehind) {
  ZeroUmask umask;
  TempDir dir;
  fs::path file = dir.path() / "settings.json";
  ASSERT_TRUE(write_file_atomic(file, "first").has_value());
  ASSERT_TRUE(write_file_atomic(file, "second, longer").has_value());
  EXPECT_EQ(read_file(file).value(), "second, longer");
  // With the umask at 0, these bits can only come from the mode the writer itself asked for.
  EXPECT_EQ(file_mode(file), 0600u);
  EXPECT_TRUE(others(dir.path(), "settings.json").empty());

  // Empty content is a valid rewrite, and the mode passed here replaces the 0600 the file had
  // before.
  ASSERT_TRUE(write_file_atomic(file, "", 0644).has_value());
  EXPECT_EQ(read_file(file).value(), "");
  EXPECT_EQ(file_mode(file), 0644u);
}

TEST(Files, FailedRewriteKeepsTheOldFileAndRemovesTheTemporary) {
  struct Case {
    const char* name;
    files_seam::Calls calls;
    const char* message_part;
  };
  files_seam::Calls base = real();
  // The tables are filled by position with the first five calls; syncfs and read keep their
  // defaults, the real calls. A new member among the first five would shift these entries.
  const Case cases[] = {
      {"write fails",
       {write_enospc, base.fsync, base.rename, base.renameat, base.linkat},
       "No space left on device"},
      {"fsync fails",
       {base.write, fsync_eio, base.rename, base.renameat, base.linkat},
       "Failed to sync"},
      {"rename fails",
       {base.write, base.fsync, rename_exdev, base.renameat, base.linkat},
       "Invalid cross-device link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path file = dir.write("data.json", "old");
    // Installed after the old file was written, as the table would otherwise break the setup too.
    // It stays in place to the end of the round, so the read below also goes through it.
    files_seam::ScopedCalls seam(c.calls);
    auto result = write_file_atomic(file, "new");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find(c.message_part), std::string::npos)
        << result.error().message;
    EXPECT_NE(result.error().message.find(dir.path().string()), std::string::npos);
    EXPECT_EQ(read_file(file).value(), "old");
    EXPECT_TRUE(others(dir.path(), "data.json").empty());
  }
}

TEST(Files, AWriteRemovesTheLeftoversOfKilledWritersNeverALiveOne) {
  // Of a rewrite of an existing file its own target's; of a first write, every name's.
  struct Leftover {
    const char* name;
    bool removed_by_rewrite;
    bool removed_by_first_write;
  };
  // A leftover's name is a dot, the target's name, ".tmp-" and twelve lowercase hex digits. The
  // near misses each break one part of that: the length, the letter case or the leading dot.
  const Leftover leftovers[] = {
      {".s.jsonl.tmp-0123456789ab", true, true},  // a killed rewrite of this file
      {".t.jsonl.tmp-0123456789ab", false, true},  // another file's
      // Hidden files of the user's own beside it, in forms no writer makes
      // today (six letters or digits after ".tmp-" or ".new-").
      {".s.jsonl.tmp-backup", false, false},
      {".s.jsonl.new-backup", false, false},
      {".s.jsonl.tmp-a1B2c3", false, false},
      {".t.jsonl.tmp-a1B2c3", false, false},
      {".s.jsonl.tmp-0123456789aB", false, false},  // not the pattern
      {".s.jsonl.tmp-a1B2c3d", false, false},
      {"s.jsonl.tmp-0123456789ab", false, false},
      {"notes.txt", false, false},
  };
  for (const bool first_write : {false, true}) {
    SCOPED_TRACE(first_write ? "first write" : "rewrite");
    TempDir dir;
    const fs::path file = dir.path() / "s.jsonl";
    if (!first_write) (void)dir.write("s.jsonl", "old");
    for (const Leftover& l : leftovers) (void)dir.write(l.name, "partial");
    // Of the pattern, but a folder and a link: never touched.
    fs::create_directory(dir.path() / ".s.jsonl.tmp-00000000000f");
    // The link points at notes.txt, so the check of that file's text at the end also shows that
    // nothing was written through the link.
    fs::create_symlink(dir.path() / "notes.txt", dir.path() / ".s.jsonl.tmp-00000000000e");
    // Writers at work, of this file and of another: their temporaries are locked.
    UniqueFd folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY));
    // Both results must live until the checks below: the lock goes with the descriptor they own,
    // and without it these files would look like leftovers.
    auto own_live = create_writer_temp(folder.get(), "s.jsonl", 0600);
    auto other_live = create_writer_temp(folder.get(), "t.jsonl", 0600);
    ASSERT_TRUE(own_live && other_live);

    ASSERT_TRUE(write_file_atomic(file, "new").has_value());
    EXPECT_EQ(read_file(file).value(), "new");
    for (const Leftover& l : leftovers) {
      // The same table serves both rounds. For example, the leftover of t.jsonl survives the
      // rewrite of s.jsonl but goes when s.jsonl is first written.
      const bool removed = first_write ? l.removed_by_first_write : l.removed_by_rewrite;
      EXPECT_EQ(fs::exists(dir.path() / l.name), !removed) << l.name;
    }
    EXPECT_TRUE(fs::exists(dir.path() / own_live->name));
    EXPECT_TRUE(fs::exists(dir.path() / other_live->name));
    EXPECT_TRUE(fs::is_directory(dir.path() / ".s.jsonl.tmp-00000000000f"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / ".s.jsonl.tmp-00000000000e"));
    EXPECT_EQ(read_file(dir.path() / "notes.txt").value(), "partial");
  }
}

TEST(Files, RewriteOntoAFolderFailsAndKeepsTheFolder) {
  TempDir dir;
  fs::path target = dir.path() / "store";
  fs::create_directory(target);
  // A file cannot be renamed over a folder, so the rewrite has to fail, name its target in the
  // message and clear away its temporary.
  auto result = write_file_atomic(target, "text");
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find(target.string()), std::string::npos);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(others(dir.path(), "store").empty());
}

TEST(Files, NewFileIsWrittenWholeAndNeverReplacesOne) {
  ZeroUmask umask;
  TempDir dir;
  const fs::path file = dir.path() / "SKILL.md";
  ASSERT_TRUE(write_new_file(file, "first").has_value());
  EXPECT_EQ(read_file(file).value(), "first");
  EXPECT_EQ(file_mode(file), 0600u);

  auto again = write_new_file(file, "second");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, std::errc::file_exists) << again.error().message;
  EXPECT_EQ(read_file(file).value(), "first");
  EXPECT_TRUE(others(dir.path(), "SKILL.md").empty());

  // A failed write leaves no file under the name.
  const fs::path other = dir.path() / "other.md";
  {
    // Only three calls are given, so renameat and linkat are null here. The failing sync has to
    // end the creation before either would be called.
    files_seam::ScopedCalls seam({real().write, fsync_eio, real().rename});
    ASSERT_FALSE(write_new_file(other, "text").has_value());
  }
  EXPECT_FALSE(fs::exists(other));
  EXPECT_TRUE(others(dir.path(), "SKILL.md").empty());
}

TEST(Files, RewriteRetriesInterruptedAndPartialWrites) {
  TempDir dir;
  fs::path file = dir.path() / "f";
  files_seam::Calls base = real();
  {
    // Needed for the interruption to happen: write_eintr_once fails only while the counter is 0.
    g_calls = 0;
    files_seam::ScopedCalls seam(
        {write_eintr_once, base.fsync, base.rename, base.renameat, base.linkat});
    ASSERT_TRUE(write_file_atomic(file, "after EINTR").has_value());
  }
  {
    files_seam::ScopedCalls seam(
        {write_three_bytes, base.fsync, base.rename, base.renameat, base.linkat});
    // The text has 29 bytes, so it takes ten writes: nine of three bytes and one of two. A writer
    // that stopped at the first short count would leave "wri".
    ASSERT_TRUE(write_file_atomic(file, "written three bytes at a time").has_value());
  }
  EXPECT_EQ(read_file(file).value(), "written three bytes at a time");
}

TEST(Files, AppendAddsWholeLinesToAPrivateFile) {
  ZeroUmask umask;
  TempDir dir;
  fs::path file = dir.path() / "session.jsonl";
  ASSERT_TRUE(append_line(file, R"({"a":1})").has_value());
  {
    g_calls = 0;
    files_seam::Calls base = real();
    files_seam::ScopedCalls seam(
        {write_eintr_once, base.fsync, base.rename, base.renameat, base.linkat});
    // The interrupted call wrote nothing, so the retry must add the line exactly once, as the full
    // comparison below shows.
    ASSERT_TRUE(append_line(file, R"({"b":2})").has_value());
  }
  EXPECT_EQ(read_file(file).value(), "{\"a\":1}\n{\"b\":2}\n");
  EXPECT_EQ(file_mode(file), 0600u);
}

TEST(Files, AFreshLineAppendNeverJoinsATornLine) {
  TempDir dir;
  // Fresh adds a newline first only when the file is not empty and its last byte is not a newline.
  // So "a\n" gains just "x\n", while a torn line is ended before x begins. The zero bytes count as
  // a torn line too.
  const std::pair<std::string, std::string> cases[] = {
      {"", "x\n"},
      {"a\n", "a\nx\n"},
      {"{\"torn", "{\"torn\nx\n"},
      {std::string(3, '\0'), std::string(3, '\0') + "\nx\n"},
  };
  for (const auto& [before, after] : cases) {
    fs::path file = dir.write("f", before);
    ASSERT_TRUE(append_line(file, "x", LineStart::Fresh).has_value());
    EXPECT_EQ(read_file(file).value(), after);
  }
}

TEST(Files, ConcurrentAppendsNeverInterleave) {
  TempDir dir;
  fs::path file = dir.path() / "log";
  std::vector<std::thread> threads;
  for (char c = 'a'; c < 'e'; ++c) {
    // c is captured by value because the loop changes it while earlier threads still run.
    threads.emplace_back([&file, c] {
      for (int i = 0; i < 200; ++i) ASSERT_TRUE(append_line(file, std::string(500, c)).has_value());
    });
  }
  for (auto& t : threads) t.join();
  std::string text = read_file(file).value();
  ASSERT_EQ(text.size(), 4u * 200 * 501);
  // Each line is 500 equal letters and a newline, 501 bytes, so every step lands on the start of a
  // line. A single interleaved write would mix letters or move a newline.
  for (size_t at = 0; at < text.size(); at += 501) {
    ASSERT_EQ(text.substr(at, 500), std::string(500, text[at])) << "at " << at;
    ASSERT_EQ(text[at + 500], '\n');
  }
}

TEST(Files, AppendFailuresAreErrors) {
  // On Linux each write to /dev/full fails with ENOSPC, so this case needs no replaced table.
  auto full = append_line("/dev/full", "x");
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().message, "Failed to append to /dev/full: No space left on device");

  TempDir dir;
  fs::path file = dir.write("f", "");
  files_seam::Calls base = real();
  files_seam::ScopedCalls seam(
      {write_three_bytes, base.fsync, base.rename, base.renameat, base.linkat});
  // The line is 17 characters and a newline, 18 bytes, of which 3 are written. Unlike a rewrite,
  // an append does not go on after a short write: the remaining 15 bytes could land behind another
  // writer's line.
  auto short_write = append_line(file, "longer than three");
  ASSERT_FALSE(short_write.has_value());
  EXPECT_NE(short_write.error().message.find("short write (3 of 18 bytes)"), std::string::npos);
}

TEST(Files, ReadFileErrorsNameThePathAndTheCause) {
  TempDir dir;
  auto missing = read_file(dir.path() / "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
  EXPECT_EQ(missing.error().message,
            "Failed to open " + (dir.path() / "nope").string() + ": No such file or directory");

  auto folder = read_file(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().code, std::errc::is_a_directory);

  // Neither waited on nor read: a FIFO without a writer, and a device without end.
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = dir.path() / "zero";
  fs::create_symlink("/dev/zero", zero);
  for (const fs::path& path : {fifo, zero}) {
    // Runs in another thread so that a read that hangs becomes a failure after ten seconds rather
    // than a stuck test.
    auto read = std::async(std::launch::async, [&] { return read_file(path); });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << path << " was read";
      ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
      // Opening and closing the write end lets go a reader blocked on the FIFO. The wait comes
      // before the next round because the task refers to this round's variables.
      read.wait();
      continue;
    }
    auto refused = read.get();
    ASSERT_FALSE(refused.has_value()) << path;
    EXPECT_EQ(refused.error().code, not_regular_file_error());
    EXPECT_EQ(refused.error().message, "Failed to read " + path.string() + ": not a regular file");
  }
}

TEST(Files, ReadAsOpenedEndsAtTheSizeOfTheOpen) {
  // Larger than one 4096-byte read, so the file changes several times while it is being read.
  const std::string text(100000, 'a');
  const struct {
    const char* name;
    Change change;
    // Growth must not show: the result is the 100000 bytes present at the open. A file cut to 5
    // bytes before the first read yields just those 5, and the early end is no error.
    std::string read;
  } cases[] = {
      {"a file that grows while read", Change::Grows, text},
      {"a file that shrinks while read", Change::Shrinks, text.substr(0, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.write("log.md", text);
    // A second descriptor with its own offset, so changes made through it do not move the reader's
    // position. O_APPEND puts the growth at the end.
    UniqueFd changer(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    g_changed_fd = changer.get();
    g_change = c.change;
    g_calls = 0;
    files_seam::Calls changing = real();
    changing.read = read_while_changed;
    std::expected<std::string, FileError> read;
    {
      files_seam::ScopedCalls seam(changing);
      read = read_file_as_opened(file);
    }
    ASSERT_TRUE(read.has_value()) << read.error().message;
    // Compared inside EXPECT_TRUE so that a failure prints the size and not 100000 characters.
    EXPECT_TRUE(*read == c.read) << read->size() << " bytes";
  }
}

TEST(Files, ReadAsOpenedRefusesAFileAboveItsLimitUnread) {
  TempDir dir;
  const fs::path file = dir.write("big.md", std::string(1000, 'b'));
  // The limit is inclusive: 1000 bytes pass a limit of 1000 and are refused at 999.
  EXPECT_EQ(read_file_as_opened(file, 1000).value(), std::string(1000, 'b'));
  auto refused = read_file_as_opened(file, 999);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, std::errc::file_too_large);
  EXPECT_EQ(refused.error().message, "Failed to read " + file.string() + ": File too large");
}

TEST(Files, PrivateFoldersAreCreatedWith0700AndExistingOnesKept) {
  ZeroUmask umask;
  TempDir dir;
  fs::create_directory(dir.path() / "existing");
  fs::permissions(dir.path() / "existing", fs::perms(0755));
  fs::path deep = dir.path() / "existing" / "a" / "b";
  ASSERT_TRUE(create_private_dirs(deep).has_value());
  // The second call finds every folder in place and must succeed without changing a mode.
  ASSERT_TRUE(create_private_dirs(deep).has_value());
  EXPECT_EQ(file_mode(dir.path() / "existing"), 0755u);
  EXPECT_EQ(file_mode(dir.path() / "existing" / "a"), 0700u);
  EXPECT_EQ(file_mode(deep), 0700u);

  fs::path file = dir.write("plain", "x");
  // The error names the plain file that stands in the way, not the folder below it that was asked
  // for.
  auto blocked = create_private_dirs(file / "sub");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().message,
            "Failed to create the folder " + file.string() + ": Not a directory");
}

TEST(Files, CreatePrivateFileEmptiesAnExistingFile) {
  ZeroUmask umask;
  TempDir dir;
  fs::path file = dir.write("vorl-agent.log", "previous run");
  {
    auto fd = create_private_file(file);
    ASSERT_TRUE(fd.has_value());
    // Without the truncation, three bytes written over "previous run" would leave "newvious run".
    ASSERT_EQ(::write(fd->get(), "new", 3), 3);
  }
  EXPECT_EQ(read_file(file).value(), "new");
  fs::path fresh = dir.path() / "fresh";
  ASSERT_TRUE(create_private_file(fresh).has_value());
  EXPECT_EQ(file_mode(fresh), 0600u);
  // A missing parent folder is an error; it is not created on the way.
  EXPECT_FALSE(create_private_file(dir.path() / "missing" / "f").has_value());
}

TEST(Files, TempFilesArePrivateUniqueAndRemovedUnlessKept) {
  ZeroUmask umask;
  TempDir dir;
  fs::path kept;
  {
    auto a = create_temp_file(dir.path(), "script-", ".sh");
    auto b = create_temp_file(dir.path(), "script-", ".sh");
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_NE(a->path(), b->path());
    EXPECT_EQ(a->path().parent_path(), dir.path());
    EXPECT_TRUE(a->path().filename().string().starts_with("script-"));
    EXPECT_EQ(a->path().extension(), ".sh");
    EXPECT_EQ(file_mode(a->path()), 0600u);
    // Cancels the removal for b alone. At the end of the block a's file goes and b's stays, so its
    // path is copied out first.
    b->keep();
    kept = b->path();
  }
  EXPECT_EQ(others(dir.path(), kept.filename().string()).size(), 0u);
  EXPECT_TRUE(fs::exists(kept));

  auto in_tmp = create_temp_file("vorl-");
  ASSERT_TRUE(in_tmp.has_value());
  EXPECT_EQ(in_tmp->path().parent_path(), fs::temp_directory_path());
  EXPECT_FALSE(create_temp_file(dir.path() / "missing", "x").has_value());
}
