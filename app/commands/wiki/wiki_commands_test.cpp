// The wiki commands as the page calls them, through the dispatcher.
#include "app/commands/wiki/wiki_commands.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "app/commands/args.hpp"
#include "app/commands/command_harness_for_tests.hpp"
#include "base/files_seam.hpp"
#include "core/wiki/wiki_clock.hpp"
#include "core/wiki/wiki_test_support.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vorl::core::wiki::test_support::snapshot;
using vorl::testing::reply_json;
using vorl::testing::reply_text;

// 14:25:01 UTC on 7 March 2025, read in UTC.
class FixedClock {
 public:
  // Replaces the wiki clock for the lifetime of this object. The time zone has to be fixed as
  // well, because file and note names are built from local time: in another zone 14:25:01 would
  // give a different hour and perhaps a different day.
  FixedClock() : clock_([] { return std::chrono::system_clock::from_time_t(1741357501); }) {
    const char* tz = std::getenv("TZ");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    if (tz != nullptr) saved_ = tz;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
  }
  // Puts the zone back as it was, telling an unset TZ from an empty one: the two mean different
  // things to the C library. The tzset call makes the restored value take effect for later tests.
  ~FixedClock() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  core::wiki::ScopedWikiClock clock_;
  // Empty when TZ was not set at all.
  std::optional<std::string> saved_;
};

// Runs commands by name through the harness, on the wiki folder and the outside folder that the
// base fixture sets up.
class WikiCommandsTest : public core::wiki::test_support::WikiTest {
 protected:
  // The reply as the page receives its text, or "error: " and the error.
  std::string call(const std::string& name, json args = json::object()) {
    auto reply = harness_.call(name, std::move(args));
    // Folding errors into the same string lets one EXPECT_EQ check either outcome along with its
    // exact wording.
    if (!reply) return "error: " + reply.error();
    return reply_text(reply).value();
  }
  // Encodes the path as a JSON string, quotes and escapes included, so it can be pasted into
  // expected reply text.
  std::string quoted(const fs::path& path) const { return json(path.string()).dump(); }

  vorl::testing::CommandHarness harness_;
};

TEST_F(WikiCommandsTest, ListSortsFoldersFirstByLowerCasedName) {
  for (const char* page : {"daily/2025-03-07.md", "daily/2025-03-06.md", "daily/notes.txt",
                           "daily/README.MD", "pages/beta.md", "pages/Alpha.md"}) {
    write(page, "");
  }
  // Folders are listed whatever their name, hidden ones too, so both of these must show up.
  fs::create_directories(root_ / "daily/Archive");
  fs::create_directories(root_ / "daily/.trash");
  const auto names = [&](const std::string& path) {
    std::vector<std::string> out;
    const json listed = reply_json(harness_.call("wiki_list", {{"path", path}})).value();
    for (const auto& entry : listed) {
      // The trailing slash marks folders, so a single list of strings checks kind, name and order
      // together.
      out.push_back(entry["name"].get<std::string>() + (entry["is_dir"].get<bool>() ? "/" : ""));
    }
    return out;
  };
  // Folders lead even though "2025-03-06" would sort before "Archive" by name alone. notes.txt and
  // README.MD are left out: only the exact ending ".md" makes a page, and it is cut from the shown
  // name.
  EXPECT_EQ(names("daily"),
            (std::vector<std::string>{".trash/", "Archive/", "2025-03-06", "2025-03-07"}));
  EXPECT_EQ(names("pages"), (std::vector<std::string>{"Alpha", "beta"}));
  // The empty path lists the wiki root itself.
  EXPECT_EQ(names(""),
            (std::vector<std::string>{"concepts/", "daily/", "pages/", "raw/", "sources/"}));
  EXPECT_EQ(call("wiki_list", {{"path", "pages/beta.md"}}),
            "error: Failed to read directory: Not a directory (os error 20)");
  EXPECT_EQ(call("wiki_list", {{"path", "nope"}}), "error: Wiki path not found: nope");
  EXPECT_EQ(call("wiki_list", {{"path", "sources"}}), "[]");
  // Going up with ".." is accepted as long as the path ends up inside the wiki.
  EXPECT_EQ(call("wiki_list", {{"path", "pages/../daily/Archive"}}), "[]");
  write("sources/s.md", "");
  // Compares the raw text, so the key order is checked too. The name loses its ending while the
  // path keeps it.
  EXPECT_EQ(call("wiki_list", {{"path", "sources"}}),
            R"([{"name":"s","path":)" + quoted(root_ / "sources/s.md") + R"(,"is_dir":false}])");
}

TEST_F(WikiCommandsTest, ReadWriteAndTheDailyNote) {
  EXPECT_EQ(call("wiki_root"), quoted(root_));
  // Neither a nor b exists yet, so the write has to create the parent folders.
  EXPECT_EQ(call("wiki_write", {{"path", "concepts/a/b/page.md"}, {"content", "first"}}), "null");
  // The second write replaces the first. The line ending must come back as \r\n, which shows that
  // nothing normalises the content.
  EXPECT_EQ(call("wiki_write", {{"path", "concepts/a/b/page.md"}, {"content", "é\r\n"}}), "null");
  EXPECT_EQ(call("wiki_read", {{"path", "concepts/a/b/page.md"}}), R"("é\r\n")");
  EXPECT_EQ(call("wiki_read", {{"path", "concepts/missing.md"}}),
            "error: Wiki page not found: concepts/missing.md");
  EXPECT_EQ(call("wiki_read", {{"path", "concepts/a"}}),
            "error: Failed to read wiki page: Is a directory (os error 21)");
  // The byte E9 opens a three-byte sequence in UTF-8 but is the last byte here, so the text can't
  // be decoded and the read must fail instead of replacing the character.
  write("pages/latin1.md", "caf\xE9");
  EXPECT_EQ(call("wiki_read", {{"path", "pages/latin1.md"}}),
            "error: Failed to read wiki page: stream did not contain valid UTF-8");
  // Argument errors name the key and the command, and are raised before any page is looked up.
  EXPECT_EQ(call("wiki_read", {{"path", 3}}),
            "error: " +
                invalid_args("path", "wiki_read", "invalid type: integer `3`, expected a string"));
  EXPECT_EQ(
      call("wiki_write", {{"path", "x.md"}}),
      "error: " + invalid_args("content", "wiki_write", missing_key("wiki_write", "content")));

  // Placed after the other checks because only the daily note depends on the date; it stays in
  // force to the end of the test.
  FixedClock clock;
  // With the folder gone, creating the note must also create daily.
  fs::remove_all(root_ / "daily");
  const std::string note = quoted(root_ / "daily/2025-03-07.md");
  EXPECT_EQ(call("wiki_new_daily", {{"content", "# Daily Note: 2025-03-07\n"}}), note);
  // A second request on the same day succeeds and returns the same path, but its content is
  // dropped, as the read below shows. An existing note is not overwritten.
  EXPECT_EQ(call("wiki_new_daily", {{"content", "second"}}), note);
  EXPECT_EQ(read("daily/2025-03-07.md"), "# Daily Note: 2025-03-07\n");
}

// After each refusal the outside fixture is unchanged and nothing was created.
TEST_F(WikiCommandsTest, PathsThatLeaveTheWikiAreRefused) {
  // One link leads to an outside folder and one to an outside file, so both following a link on
  // the way and ending on one are covered.
  fs::create_symlink(outside_ / "folder", root_ / "pages/out");
  fs::create_symlink(outside_ / "outside.md", root_ / "pages/out.md");
  // Taken after the links are made, so that they belong to the expected state.
  const auto outside_before = snapshot(outside_);
  const auto wiki_before = snapshot(root_);
  // Covers climbing out at once and after a real folder, an absolute path, a leading backslash, a
  // drive prefix, and the two links.
  for (const char* path : {"../outside.md", "concepts/../../outside.md", "/etc/passwd", "\\x",
                           "C:x", "pages/out/inner.md", "pages/out.md"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(call("wiki_read", {{"path", path}}),
              fmt::format("error: Wiki page not found: {}", path));
    // Reads and listings answer as if the path did not exist; the write below says outright that
    // it leaves the wiki.
    EXPECT_EQ(call("wiki_list", {{"path", path}}),
              fmt::format("error: Wiki path not found: {}", path));
    EXPECT_EQ(call("wiki_write", {{"path", path}, {"content", "pwned"}}),
              fmt::format("error: Failed to write wiki page: path leaves the wiki: {}", path));
  }
  EXPECT_EQ(call("wiki_list", {{"path", "pages/out"}}), "error: Wiki path not found: pages/out");
  EXPECT_EQ(snapshot(outside_), outside_before);
  EXPECT_EQ(snapshot(root_), wiki_before);

  // The link target is relative to pages, so it leads to the wiki's own concepts folder. Links as
  // such are allowed; what counts is where they end.
  fs::create_symlink("../concepts", root_ / "pages/inside");
  EXPECT_EQ(call("wiki_write", {{"path", "concepts/../pages/a.md"}, {"content", "A"}}), "null");
  EXPECT_EQ(call("wiki_read", {{"path", "concepts/../pages/a.md"}}), R"("A")");
  EXPECT_EQ(call("wiki_write", {{"path", "pages/inside/b.md"}, {"content", "B"}}), "null");
  // Read through the real folder to show that the write followed the link.
  EXPECT_EQ(read("concepts/b.md"), "B");
}

// Makes the flush to disk fail and checks that the page still holds its old content.
TEST_F(WikiCommandsTest, AFailedWriteLeavesTheOldPageWhole) {
  write("pages/page.md", "old");
  // Starts from the current calls and replaces one, so everything except fsync keeps working.
  base::files_seam::Calls calls = base::files_seam::calls();
  calls.fsync = [](int) {
    // The error text is built from errno, so it has to be set along with the -1.
    errno = EIO;
    return -1;
  };
  {
    // The inner block ends the replacement before the folder is examined.
    base::files_seam::ScopedCalls failing(calls);
    EXPECT_EQ(call("wiki_write", {{"path", "pages/page.md"}, {"content", "new"}}),
              "error: Failed to write wiki page: Input/output error (os error 5)");
  }
  // The map lists the whole folder, so it also shows that the failed write left no temporary file
  // behind.
  EXPECT_EQ(snapshot(root_ / "pages"),
            (std::map<std::string, std::string>{{"page.md", "file old"}}));
}

TEST_F(WikiCommandsTest, SearchBacklinksBlocksStatsAndThePrompt) {
  // The marker on the second line defines a block id, and the page written next refers to it. The
  // checks below all build on this pair.
  write("concepts/agent.md", "# Agent\nAn agent plans {#b-a1b2c3d4}\n");
  write("pages/notes.md", "See ((b-a1b2c3d4)) here\n");
  const std::string hits = call("wiki_search", {{"query", "AGENT"}});
  EXPECT_EQ(hits, R"([{"path":)" + quoted(root_ / "concepts/agent.md") +
                      R"(,"matching_lines":[1,2],"preview":"# Agent"}])");
  // The panel turns a hit back into a page path by cutting off the root.
  const std::string root_text = reply_json(harness_.call("wiki_root")).value();
  std::string page = json::parse(hits)[0]["path"].get<std::string>().substr(root_text.size());
  // The root text ends without a slash, so the cut leaves "/concepts/agent.md". The slash must go,
  // since a path that starts with one is refused as absolute.
  if (page.starts_with('/')) page.erase(0, 1);
  EXPECT_EQ(call("wiki_read", {{"path", page}}), R"("# Agent\nAn agent plans {#b-a1b2c3d4}\n")");
  EXPECT_EQ(call("wiki_search", {{"query", "nowhere"}}), "[]");

  EXPECT_EQ(
      call("wiki_backlinks", {{"id", "b-a1b2c3d4"}}),
      R"([{"source_path":)" + quoted(root_ / "pages/notes.md") +
          R"(,"source_line":1,"target_id":"b-a1b2c3d4","context":"See ((b-a1b2c3d4)) here"}])");
  // Block ids, unlike search words, are matched with their exact case.
  EXPECT_EQ(call("wiki_backlinks", {{"id", "b-A1B2C3D4"}}), "[]");
  // The preview is the block's line without its marker.
  EXPECT_EQ(call("wiki_block_info", {{"id", "b-a1b2c3d4"}}),
            R"({"id":"b-a1b2c3d4","path":)" + quoted(root_ / "concepts/agent.md") +
                R"(,"line":2,"content_preview":"An agent plans"})");
  EXPECT_EQ(call("wiki_block_info", {{"id", "b-none"}}), "null");
  write("raw/r.pdf", "");
  // The raw file has its own count and isn't a page: total_pages is 2, from one concept and one
  // page.
  EXPECT_EQ(call("wiki_stats"),
            R"({"total_pages":2,"daily_notes":0,"concepts":1,"sources":0,"pages":1,)"
            R"("raw_files":1,"total_block_ids":1,"needs_compilation":false})");
  const std::string prompt = reply_json(harness_.call("wiki_compile_prompt")).value();
  EXPECT_NE(prompt.find("- Daily Notes: 0\n- Concepts: 1\n- Sources: 0\n- Pages: 1\n"
                        "- Raw Files: 1\n- Block IDs: 1\n"),
            std::string::npos);
}

TEST_F(WikiCommandsTest, TheCompilePromptOfAnEmptyWiki) {
  // Removes the root itself, not just its content. Statistics, the prompt and the raw listing must
  // all treat a missing wiki as an empty one.
  fs::remove_all(root_);
  EXPECT_EQ(reply_json(harness_.call("wiki_compile_prompt")).value(),
            "# Wiki Compilation Task\n"
            "\n"
            "## Current Wiki Statistics\n"
            "- Daily Notes: 0\n"
            "- Concepts: 0\n"
            "- Sources: 0\n"
            "- Pages: 0\n"
            "- Raw Files: 0\n"
            "- Block IDs: 0\n"
            "\n"
            "## Compilation Instructions\n"
            "\n"
            "Your task is to organize the wiki by:\n"
            "\n"
            "1. **Read raw files** in `raw/` directory\n"
            "2. **Create concept pages** in `concepts/` for key topics\n"
            "3. **Create source pages** in `sources/` summarizing raw materials\n"
            "4. **Add block IDs** using format: `{#b-xxx}` at end of important blocks\n"
            "5. **Link pages** using: `[[Page Name]]` and reference blocks with `((b-xxx))`\n"
            "\n"
            "## Block ID Format\n"
            "- Generate IDs like: `b-a1b2c3d4`\n"
            "- Add to end of paragraphs: `Some text here {#b-a1b2c3d4}`\n"
            "- Reference blocks: `See analysis ((b-a1b2c3d4))`\n"
            "\n"
            "## Workflow\n"
            "1. Read each raw file\n"
            "2. Identify key concepts\n"
            "3. Create concept page with summary\n"
            "4. Add block IDs to important points\n"
            "5. Create backlinks between related pages\n"
            "\n"
            "Start by reading raw files: invoke `wiki_list_raw` to see available files.\n");
  EXPECT_EQ(call("wiki_stats"),
            R"({"total_pages":0,"daily_notes":0,"concepts":0,"sources":0,"pages":0,)"
            R"("raw_files":0,"total_block_ids":0,"needs_compilation":false})");
  EXPECT_EQ(call("wiki_list_raw"), "[]");
}

TEST_F(WikiCommandsTest, IngestNamesCopiesFromTheClock) {
  FixedClock clock;
  const fs::path work = home_.path() / "work";
  fs::create_directories(work / "docs/sub");
  (void)outside_dir_.write("report.pdf", "pdf");
  (void)outside_dir_.write("docs/sub/page.md", "deep");
  (void)outside_dir_.write("docs/top.txt", "top");
  // The two links and the pipe are there to be left out of the folder copy checked below.
  fs::create_symlink(outside_ / "outside.md", outside_ / "docs/link.md");
  fs::create_symlink(outside_ / "folder", outside_ / "docs/folder-link");
  ASSERT_EQ(::mkfifo((outside_ / "docs/pipe").c_str(), 0600), 0);
  const fs::path raw = root_ / "raw";
  EXPECT_EQ(call("wiki_ingest", {{"sourcePath", (outside_ / "report.pdf").string()}}),
            quoted(raw / "20250307_142501_report.pdf"));
  // Same name within the same second: the counter goes after the time, giving 142501-2, and the
  // first copy stays as it is.
  EXPECT_EQ(call("wiki_ingest", {{"sourcePath", (outside_ / "report.pdf").string()}}),
            quoted(raw / "20250307_142501-2_report.pdf"));
  // The copy can be read and written by its owner only.
  EXPECT_EQ(mode_of(raw / "20250307_142501_report.pdf"), 0600u);
  EXPECT_EQ(call("wiki_ingest", {{"sourcePath", (outside_ / "docs").string()}}),
            quoted(raw / "20250307_142501_docs"));
  // Only sub, its page and top.txt arrive; the links are neither followed nor recreated, and the
  // pipe is skipped.
  EXPECT_EQ(snapshot(raw / "20250307_142501_docs"),
            (std::map<std::string, std::string>{
                {"sub", "folder"}, {"sub/page.md", "file deep"}, {"top.txt", "file top"}}));
  // Inside a folder a pipe is skipped, but one named as the source is an error. Opening a pipe for
  // reading normally waits for a writer, so this check would hang if the copy did so.
  ASSERT_EQ(::mkfifo((outside_ / "pipe.md").c_str(), 0600), 0);
  EXPECT_EQ(call("wiki_ingest", {{"sourcePath", (outside_ / "pipe.md").string()}}),
            "error: Failed to copy file: not a regular file");
  EXPECT_EQ(call("wiki_ingest", {{"sourcePath", "missing.pdf"}}),
            "error: Source path does not exist: missing.pdf");
  // The root folder exists, so it passes the source check, but it has no last part from which to
  // form a name.
  EXPECT_EQ(call("wiki_ingest", {{"sourcePath", "/"}}), "error: Invalid file name");

  const auto before = snapshot(root_);
  // Copying the wiki into its own raw folder would have the copy contain itself. The snapshot
  // comparison shows that the refusal comes before anything is created.
  EXPECT_EQ(call("wiki_ingest", {{"sourcePath", root_.string()}}),
            "error: Failed to copy directory: Target " + (raw / "20250307_142501_wiki").string() +
                " lies inside the source " + root_.string());
  EXPECT_EQ(snapshot(root_), before);

  // The listing shows the files newest first and leaves the folder out.
  const timespec older[2] = {{1000, 0}, {1000, 0}};
  // Sets access and modification time to second 1000, so that the order of the listing doesn't
  // depend on how quickly the files were made.
  ASSERT_EQ(::utimensat(AT_FDCWD, (raw / "20250307_142501-2_report.pdf").c_str(), older, 0), 0);
  write("raw/new.txt", "newest");
  const json listed = reply_json(harness_.call("wiki_list_raw")).value();
  // Two report copies and new.txt; the docs folder doesn't count.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["name"], "new.txt");
  EXPECT_EQ(listed[1]["name"], "20250307_142501_report.pdf");
  // Parsing sorts the keys on both sides, so this compares values only. The size 3 is the length
  // of "pdf".
  EXPECT_EQ(listed[2].dump(),
            json::parse(R"({"modified":1000,"name":"20250307_142501-2_report.pdf","path":)" +
                        quoted(raw / "20250307_142501-2_report.pdf") + R"(,"size":3})")
                .dump());
  // Checks on the raw text what the parsed comparison can't see: name comes before path.
  EXPECT_TRUE(call("wiki_list_raw").starts_with(R"([{"name":"new.txt","path":)"));
}

}  // namespace
}  // namespace vorl::app::commands
