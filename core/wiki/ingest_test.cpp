// Ingests killed at random moments: what stays in raw is each source file
// whole, or nothing of it, and the listing and the statistics see no more;
// what a killed folder copy left is cleared by the next ingest, and only
// that. Two ingests at once under a desktop session's descriptor limit.
#include "core/wiki/ingest.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "base/files_seam.hpp"
#include "base/writer_temps.hpp"
#include "core/wiki/entry_lists.hpp"
#include "core/wiki/stats.hpp"
#include "core/wiki/wiki_test_support.hpp"
#include "testing/kill_loop.hpp"

namespace vorl::core::wiki {
namespace {

namespace fs = std::filesystem;

// Bytes that differ from offset to offset, so a copy cut short or shifted never passes.
std::string patterned(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : out) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return out;
}

class IngestKilledTest : public test_support::WikiTest {
 protected:
  // Each file below raw that is no write's temporary, by its path inside the
  // copy (the stamped name dropped), must equal the source's file there.
  void expect_whole_copies_only(const fs::path& source) {
    const bool folder = fs::is_directory(source);
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "raw")) {
      if (!entry.is_regular_file() || base::is_writer_temp_name(entry.path().filename().string())) {
        continue;
      }
      const fs::path rel = entry.path().lexically_relative(root_ / "raw");
      const fs::path inside = rel.lexically_relative(*rel.begin());
      const fs::path original = folder ? source / inside : source;
      ASSERT_TRUE(vorl::testing::read_file(entry.path()) == vorl::testing::read_file(original))
          << rel << " is not its source whole";
    }
    auto listed = list_raw_files(root_);
    ASSERT_TRUE(listed);
    auto stats = count_wiki(root_);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->raw_files, listed->size());
    for (const RawFileInfo& file : *listed) {
      ASSERT_FALSE(folder) << "a folder copy lists no file directly in raw: " << file.name;
      EXPECT_TRUE(vorl::testing::read_file(file.path) == vorl::testing::read_file(source))
          << file.name << " is listed but not its source whole";
    }
  }

  // Whether the kill came while a file was being written: a temporary
  // stands below raw (a write cut short leaves one, a finished copy none).
  bool cut_short() const {
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "raw")) {
      if (base::is_writer_temp_name(entry.path().filename().string())) return true;
    }
    return false;
  }

  vorl::testing::TempDir sources_;
};

// The writer temporaries below `folder`, by their paths inside it.
std::vector<std::string> temps_below(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (base::is_writer_temp_name(entry.path().filename().string())) {
      out.push_back(entry.path().lexically_relative(folder).string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool same_tree_as(const fs::path& a, const fs::path& b) {
  const std::string command = "diff -r '" + a.string() + "' '" + b.string() + "' >/dev/null";
  return std::system(command.c_str()) == 0;
}

// The pipe ends of a stopped child's sync: it writes a byte to the first
// when it has come to its sync, and reads one from the second to go on.
int g_at_sync_fd = -1;
int g_go_on_fd = -1;
int syncfs_stopping(int fd) {
  const char byte = 1;
  char got = 0;
  (void)!::write(g_at_sync_fd, &byte, 1);
  (void)!::read(g_go_on_fd, &got, 1);  // at once once the test has closed its end
  return ::syncfs(fd);
}

// An ingest in a child process held at the first sync of its copy, with
// its files waiting, until the test lets it go on.
class StoppedIngest {
 public:
  StoppedIngest(const fs::path& root, const fs::path& source) {
    int at_sync[2];
    int go_on[2];
    if (::pipe(at_sync) != 0 || ::pipe(go_on) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(at_sync[0]);
      ::close(go_on[1]);
      g_at_sync_fd = at_sync[1];
      g_go_on_fd = go_on[0];
      base::files_seam::Calls calls = base::files_seam::calls();
      calls.syncfs = syncfs_stopping;
      base::files_seam::ScopedCalls stopping(calls);
      ::_exit(ingest_into_raw(root, source) ? 0 : 1);
    }
    ::close(at_sync[1]);
    ::close(go_on[0]);
    at_sync_ = at_sync[0];
    go_on_ = go_on[1];
  }
  ~StoppedIngest() {
    if (child_ > 0 && !reaped_) {
      ::kill(child_, SIGKILL);
      (void)::waitpid(child_, nullptr, 0);
    }
    for (const int fd : {at_sync_, go_on_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  StoppedIngest(const StoppedIngest&) = delete;
  StoppedIngest& operator=(const StoppedIngest&) = delete;

  // Whether the child came to its sync within a minute.
  [[nodiscard]] bool came_to_its_sync() const {
    pollfd ready{at_sync_, POLLIN, 0};
    char byte = 0;
    return child_ > 0 && ::poll(&ready, 1, 60'000) == 1 && ::read(at_sync_, &byte, 1) == 1;
  }

  // Lets it go on and waits for it: whether its ingest succeeded.
  [[nodiscard]] bool finished_well() {
    const char byte = 1;
    if (::write(go_on_, &byte, 1) != 1) return false;
    ::close(go_on_);  // any later sync goes on at once
    go_on_ = -1;
    int status = 0;
    reaped_ = ::waitpid(child_, &status, 0) == child_;
    return reaped_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t child_ = -1;
  int at_sync_ = -1;
  int go_on_ = -1;
  bool reaped_ = false;
};

TEST_F(IngestKilledTest, EveryFileInRawIsItsSourceWholeOrAbsent) {
  const fs::path file = sources_.write("notes.bin", patterned(4 << 20, 1));
  const fs::path folder = sources_.path() / "folder";
  for (int i = 0; i < 12; ++i) {
    (void)sources_.write("folder/" + std::string(i % 3 == 0 ? "sub/" : "") + "f" + std::to_string(i),
                         patterned(std::size_t{256} << 10, 10 + i));
  }
  for (const fs::path& source : {file, folder}) {
    SCOPED_TRACE(source.filename().string());
    const auto killed = vorl::testing::kill_at_random_moments(
        25, std::chrono::milliseconds(30), [&] { (void)ingest_into_raw(root_, source); },
        [&] {
          expect_whole_copies_only(source);
          const bool mid_write = cut_short();
          fs::remove_all(root_ / "raw");
          fs::create_directories(root_ / "raw");
          return mid_write;
        });
    EXPECT_TRUE(killed) << killed.error();
  }
}

TEST_F(IngestKilledTest, TheNextIngestClearsWhatADeadCopyLeftAndNothingElse) {
  const fs::path tree = sources_.path() / "tree";
  for (const char* rel : {"a.md", "sub/b.md", "sub/deep/c.md"}) {
    (void)sources_.write(fs::path("tree") / rel, std::string("text of ") + rel);
  }
  // Beside the dead copy: a copy at work, whose temporaries stay, and a
  // finished one holding a file named like a temporary (copied in from its
  // source), which stays too.
  StoppedIngest live(root_, tree);
  ASSERT_TRUE(live.came_to_its_sync());
  const fs::path finished = root_ / "raw" / "finished";
  vorl::testing::write_file(finished / ".kept.md.tmp-0123456789ab", "named like a temporary");
  std::map<fs::path, std::vector<std::string>> others;
  for (const auto& entry : fs::directory_iterator(root_ / "raw")) {
    if (entry.is_directory()) others[entry.path()] = temps_below(entry);
  }
  ASSERT_EQ(others.size(), 2u);
  ASSERT_TRUE(vorl::testing::kill_before_rename([&] { (void)ingest_into_raw(root_, tree); }));
  fs::path dead;
  for (const auto& entry : fs::directory_iterator(root_ / "raw")) {
    if (entry.is_directory() && !others.contains(entry.path())) dead = entry.path();
  }
  ASSERT_FALSE(dead.empty());
  ASSERT_EQ(temps_below(dead).size(), 4u) << "the killed copy's batch and its staging folder";

  ASSERT_TRUE(ingest_into_raw(root_, sources_.write("note.md", "note")));
  EXPECT_EQ(temps_below(dead), std::vector<std::string>{});
  EXPECT_EQ(test_support::snapshot(dead),
            (std::map<std::string, std::string>{{"sub", "folder"}, {"sub/deep", "folder"}}));
  for (const auto& [folder, temps] : others) EXPECT_EQ(temps_below(folder), temps) << folder;

  ASSERT_TRUE(live.finished_well());
  for (const auto& [folder, temps] : others) {
    if (folder == finished) continue;
    EXPECT_TRUE(same_tree_as(tree, folder)) << folder;
  }
  EXPECT_EQ(temps_below(root_ / "raw"),
            (std::vector<std::string>{"finished/.kept.md.tmp-0123456789ab"}));
}

// The most descriptors this process had open at a sync of a copy's batch,
// when its batch is full.
std::atomic<int> g_most_open_at_sync{0};
int syncfs_counting_descriptors(int fd) {
  int open = -1;  // the listing's own
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++open;
  int most = g_most_open_at_sync.load();
  while (open > most && !g_most_open_at_sync.compare_exchange_weak(most, open)) {
  }
  return ::syncfs(fd);
}

// The soft limit on descriptors lowered for the test's length.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    saved_ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    lowered_ = saved_ok_ && soft <= saved_.rlim_max && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() {
    if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;
  [[nodiscard]] bool lowered() const { return lowered_; }

 private:
  rlimit saved_{};
  bool saved_ok_ = false;
  bool lowered_ = false;
};

class IngestTogetherTest : public IngestKilledTest {};

TEST_F(IngestTogetherTest, TwoFolderIngestsUnderADesktopLimitBothSucceedAndLeaveMostDescriptors) {
  constexpr rlim_t kDesktopLimit = 1024;
  // Many files in a few folders, and files in more folders than the
  // process's waiting places.
  for (int i = 0; i < 1200; ++i) {
    (void)sources_.write("tree/d" + std::to_string(i % 4) + "/f" + std::to_string(i),
                         std::to_string(i));
  }
  for (int i = 0; i < 300; ++i) {
    (void)sources_.write("tree/many/m" + std::to_string(i) + "/g", std::to_string(i));
  }
  const fs::path tree = sources_.path() / "tree";
  const DescriptorLimit limit(kDesktopLimit);
  ASSERT_TRUE(limit.lowered());
  base::files_seam::Calls counting = base::files_seam::calls();
  counting.syncfs = syncfs_counting_descriptors;
  std::expected<fs::path, IngestError> copies[2] = {std::unexpected(IngestError{}),
                                                    std::unexpected(IngestError{})};
  {
    // Set before the threads start and put back after they end.
    base::files_seam::ScopedCalls seam(counting);
    std::jthread first([&] { copies[0] = ingest_into_raw(root_, tree); });
    std::jthread second([&] { copies[1] = ingest_into_raw(root_, tree); });
  }
  for (const auto& copy : copies) {
    ASSERT_TRUE(copy.has_value()) << (copy.error().tree ? copy_tree_reason(*copy.error().tree) : "");
    EXPECT_TRUE(same_tree_as(tree, *copy));
  }
  EXPECT_GT(g_most_open_at_sync.load(), 0);
  EXPECT_LT(g_most_open_at_sync.load(), static_cast<int>(kDesktopLimit / 4));
}

}  // namespace
}  // namespace vorl::core::wiki
