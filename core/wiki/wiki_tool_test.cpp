// The wiki tool as the agent sees it, through ToolAdapter.
#include "core/wiki/wiki_tool.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "agent/agent_error.hpp"
#include "core/tools/path_utils.hpp"
#include "core/tools/tool_adapter.hpp"
#include "core/wiki/wiki_clock.hpp"
#include "core/wiki/wiki_root.hpp"
#include "core/wiki/wiki_test_support.hpp"

namespace vorl::core::wiki {
namespace {

namespace fs = std::filesystem;
using test_support::snapshot;

// Tests go through ToolAdapter rather than WikiTool itself, so they compare the exact text a call
// produces, on a fresh wiki for each test.
class WikiToolTest : public test_support::WikiTest {
 protected:
  // The model's view of one call: the result's text, or the failed call's text.
  std::string call(nlohmann::json args) const {
    auto result = adapter_.execute("call-1", std::move(args), base::CancelToken(), std::nullopt);
    // Failed calls come back with the prefix "Tool execution failed: ", while failed actions
    // arrive as ordinary text with "Error: ". That difference lets a test tell the two apart.
    if (!result) return agent::fmt_tool_error(result.error());
    // Returns a marker text instead of asserting, since call has a return value; the caller's
    // comparison then fails and shows the marker.
    if (result->content.size() != 1) return "unexpected block count";
    const auto* text = result->content.front().get_if<llm::ContentBlock::Text>();
    if (text == nullptr || text->signature) return "not a plain text block";
    return text->text;
  }

  // Run twice, once through openat2 and once through the fallback lookup, to hold both to
  // identical answers.
  void expect_refusals();

  tools::ToolAdapter adapter_{std::make_shared<WikiTool>()};
};

TEST_F(WikiToolTest, NameDescriptionAndSchema) {
  EXPECT_EQ(adapter_.name(), "wiki");
  // The length in bytes, so an edit of the description has to update this number too.
  EXPECT_EQ(adapter_.description().size(), 811u);
  // nlohmann::json keeps object keys sorted, which is why "properties" comes before "type"
  // although the schema builds them the other way round. Arrays keep their order, so the enum must
  // match kActions entry by entry.
  EXPECT_EQ(
      adapter_.parameters().dump(),
      R"js({"properties":{"action":{"description":"The wiki action to perform","enum":["list","read",)js"
      R"js("write","search","new-daily","stats","ingest","backlinks","block-info"],"type":"string"},)js"
      R"js("content":{"description":"Content for write action (markdown content)","type":"string"},)js"
      R"js("id":{"description":"Block ID for backlinks/block-info actions","type":"string"},)js"
      R"js("path":{"description":"Path for list/read/write/ingest actions (relative path for wiki )js"
      R"js(pages, or file path for ingest)","type":"string"},"query":{"description":"Search query )js"
      R"js(for search action","type":"string"}},"required":["action"],"type":"object"})js");
}

TEST_F(WikiToolTest, BadArgumentsAreFailedCalls) {
  // Covers arguments that are no object, then members that are absent, of the wrong type, null or
  // unknown. A wrong type must read like an absent member: path 7 gives the same message as no
  // path.
  const std::pair<nlohmann::json, std::string> cases[] = {
      {nlohmann::json::array({"list"}), "action is required"},
      {"list", "action is required"},
      {nlohmann::json::object(), "action is required"},
      {{{"action", 42}}, "action is required"},
      {{{"action", "List"}}, "Unknown action: List"},
      {{{"action", "read"}}, "path is required for read action"},
      {{{"action", "read"}, {"path", 7}}, "path is required for read action"},
      {{{"action", "write"}, {"content", "x"}}, "path is required for write action"},
      {{{"action", "write"}, {"path", "a.md"}}, "content is required for write action"},
      {{{"action", "search"}}, "query is required for search action"},
      {{{"action", "ingest"}}, "path is required for ingest action"},
      {{{"action", "backlinks"}}, "id is required for backlinks action"},
      {{{"action", "block-info"}, {"id", nullptr}}, "id is required for block-info action"},
  };
  for (const auto& [args, message] : cases) {
    EXPECT_EQ(call(args), "Tool execution failed: " + message) << args.dump();
  }
  // The write case without content named a.md, and the check on content must stop it before a page
  // is made.
  EXPECT_FALSE(fs::exists(root_ / "a.md"));
}

// Byte order puts "Z" (0x5A) before "a" (0x61), and the folder "b" comes ahead of both. Neither
// c.txt nor the file named just ".md", whose page name would be empty, is listed.
TEST_F(WikiToolTest, ListSortsByBytesFoldersFirst) {
  write("pages/list/a.md", "");
  write("pages/list/Z.md", "");
  write("pages/list/c.txt", "");
  write("pages/list/.md", "");
  fs::create_directories(root_ / "pages/list/b");
  write("daily/2025-03-07.md", "");
  write("raw/report.pdf", "");
  // The numeric path 3 counts as absent and lists daily, while the empty path lists the root. raw
  // holds a PDF and still shows no entries, because files without ".md" are left out.
  const std::pair<nlohmann::json, std::string> cases[] = {
      {{{"action", "list"}, {"path", "pages/list"}}, "📁 b/\n📄 Z\n📄 a"},
      {{{"action", "list"}}, "📄 2025-03-07"},
      {{{"action", "list"}, {"path", 3}}, "📄 2025-03-07"},
      {{{"action", "list"}, {"path", "raw"}}, "No entries found."},
      {{{"action", "list"}, {"path", "concepts"}}, "No entries found."},
      {{{"action", "list"}, {"path", "nope"}}, "Error: Path not found: nope"},
      {{{"action", "list"}, {"path", "daily/2025-03-07.md"}},
       "Error: Failed to read directory: Not a directory (os error 20)"},
      {{{"action", "list"}, {"path", ""}}, "📁 concepts/\n📁 daily/\n📁 pages/\n📁 raw/\n📁 sources/"},
  };
  for (const auto& [args, answer] : cases) EXPECT_EQ(call(args), answer) << args.dump();
}

TEST_F(WikiToolTest, ReadWriteAndTheirFailures) {
  write("concepts/ai-agent.md", "# Agent\r\nbody\n");
  fs::create_directories(root_ / "concepts/folder.md");
  // In UTF-8 the byte 0xE9 starts a three-byte sequence, and the newline after it cannot continue
  // one, so the page is invalid.
  write("pages/latin1.md", "caf\xE9\n");
  // A plain blocking open of a pipe for reading waits until a writer appears, so a read that did
  // not guard against this would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((root_ / "pages/pipe.md").c_str(), 0600), 0);
  const std::string hint =
      "\n\nTry searching for it first with wiki({action: \"search\", query: \"...\"})";
  // Page paths are taken literally: without ".md" the existing page is not found. Carriage returns
  // come back unchanged.
  const std::pair<std::string, std::string> reads[] = {
      {"concepts/ai-agent.md", "# Agent\r\nbody\n"},
      {"concepts/ai-agent", "Error: Page not found: concepts/ai-agent" + hint},
      {"concepts/folder.md", "Error: Failed to read: Is a directory (os error 21)"},
      {"pages/latin1.md", "Error: Failed to read: stream did not contain valid UTF-8"},
      {"pages/pipe.md", "Error: Failed to read: not a regular file"},
  };
  for (const auto& [path, answer] : reads) {
    EXPECT_EQ(call({{"action", "read"}, {"path", path}}), answer) << path;
  }

  // pages/new does not exist yet, so the write has to make the folder before the page.
  EXPECT_EQ(call({{"action", "write"}, {"path", "pages/new/deep.md"}, {"content", "one"}}),
            "OK: wrote pages/new/deep.md");
  EXPECT_EQ(read("pages/new/deep.md"), "one");
  EXPECT_EQ(mode_of(root_ / "pages/new/deep.md"), 0600u);
  ::chmod((root_ / "pages/new/deep.md").c_str(), 0640);
  EXPECT_EQ(call({{"action", "write"}, {"path", "pages/new/deep.md"}, {"content", "two"}}),
            "OK: wrote pages/new/deep.md");
  EXPECT_EQ(read("pages/new/deep.md"), "two");
  EXPECT_EQ(mode_of(root_ / "pages/new/deep.md"), 0640u);  // an existing page keeps its mode
  EXPECT_EQ(call({{"action", "write"}, {"path", "pages/empty.md"}, {"content", ""}}),
            "OK: wrote pages/empty.md");
  EXPECT_TRUE(fs::is_regular_file(root_ / "pages/empty.md"));
  EXPECT_EQ(read("pages/empty.md"), "");
  EXPECT_EQ(call({{"action", "write"}, {"path", "concepts/folder.md"}, {"content", "x"}}),
            "Error: Failed to write: Is a directory (os error 21)");
  // ai-agent.md is a file used as a folder, so the failure comes from the folder step and not from
  // the write.
  EXPECT_EQ(call({{"action", "write"}, {"path", "concepts/ai-agent.md/x.md"}, {"content", "x"}}),
            "Error: Failed to create directory: Not a directory (os error 20)");
}

TEST_F(WikiToolTest, WritesFollowLinksThatStayInside) {
  write("concepts/real.md", "old");
  fs::create_symlink("../concepts/real.md", root_ / "pages/alias.md");
  EXPECT_EQ(call({{"action", "write"}, {"path", "pages/alias.md"}, {"content", "new"}}),
            "OK: wrote pages/alias.md");
  // Replacing pages/alias.md by a rename over it would turn the link into a regular file and leave
  // real.md old; both checks together rule that out.
  EXPECT_TRUE(fs::is_symlink(root_ / "pages/alias.md"));
  EXPECT_EQ(read("concepts/real.md"), "new");
}

// Every refused path leaves the outside fixture as it was and creates nothing.
TEST_F(WikiToolTest, PathsThatLeaveTheWikiAreRefused) { expect_refusals(); }

// A kernel without openat2, or a sandbox that refuses it, gets the same answers.
TEST_F(WikiToolTest, PathsThatLeaveTheWikiAreRefusedWithoutOpenat2) {
  // The flag is process-wide. It makes openat2_call report ENOSYS, which sends open_beneath to its
  // canonical path check, and it must be reset so that later tests use the kernel call again.
  set_openat2_unavailable_for_tests(true);
  expect_refusals();
  set_openat2_unavailable_for_tests(false);
}

// A rename anywhere on the machine while a path with ".." resolves makes the
// kernel refuse it once (EAGAIN): the wiki tries again rather than reading
// the page as missing.
TEST_F(WikiToolTest, PathsThroughDotDotResolveWhileFilesAreRenamed) {
  // The link's own ".." is what matters: each read below makes the kernel resolve it, which is the
  // step a concurrent rename can disturb.
  fs::create_symlink("../concepts", root_ / "pages/inside");
  write("concepts/b.md", "B");
  // Declared before the thread so that it outlives it; the thread's destructor joins while the
  // loop may still be reading the flag.
  std::atomic<bool> done = false;
  std::jthread renamer([&] {
    // The renamed files lie outside the wiki and have nothing to do with the page being read;
    // renames elsewhere are enough to cause the refusal.
    const fs::path a = outside_ / "a", b = outside_ / "b";
    std::ofstream(a) << "x";
    while (!done) {
      ::rename(a.c_str(), b.c_str());
      ::rename(b.c_str(), a.c_str());
    }
  });
  // Failures are counted, not asserted inside the loop: a fatal assertion would return with done
  // still false, and joining the thread would then never finish.
  int failed = 0;
  // Whether a rename falls within a lookup is chance, so many reads are made and a single wrong
  // answer fails the test.
  for (int i = 0; i < 3000; ++i) {
    failed += call({{"action", "read"}, {"path", "pages/inside/b.md"}}) == "B" ? 0 : 1;
  }
  // The loop watches this flag and not the jthread's stop token, so it must be set before the
  // function ends.
  done = true;
  EXPECT_EQ(failed, 0);
}

// First the refused paths, with both folder trees compared before and after, then paths with links
// or ".." that stay inside and must work. The second part writes pages, so it has to follow the
// comparisons.
void WikiToolTest::expect_refusals() {
  fs::create_symlink(outside_ / "folder", root_ / "pages/out");
  fs::create_symlink(outside_ / "outside.md", root_ / "pages/out.md");
  // Climbs towards the file system's root. At "/" a further ".." stays at "/", so the link may
  // hold more steps than the wiki is deep, and pages/up/etc/passwd then names a real system file.
  fs::create_symlink("../../../../../../../../..", root_ / "pages/up");
  const std::string outside_rel =
      fs::path("concepts/../..").string() + "/../../" + outside_.filename().string();
  // Taken after the links are planted, so those belong to the expected state. The snapshot records
  // a link by its target and does not walk through it.
  const auto outside_before = snapshot(outside_);
  const auto wiki_before = snapshot(root_);
  const std::string hint =
      "\n\nTry searching for it first with wiki({action: \"search\", query: \"...\"})";
  // "..", absolute paths and links lead out as the kernel sees it. "\x" and "C:x" are ordinary
  // relative names on Linux, so their refusal has to come from a look at the text and not from
  // RESOLVE_BENEATH.
  const char* refused[] = {
      "../outside.md", "concepts/../../outside.md", "/etc/passwd",  "\\x",
      "C:x",           "pages/out/inner.md",        "pages/out.md", "pages/up/etc/passwd"};
  for (const char* path : refused) {
    SCOPED_TRACE(path);
    // Read and list answer as if the path did not exist; write alone says that it leaves the wiki.
    // The path is echoed as the model gave it.
    EXPECT_EQ(call({{"action", "read"}, {"path", path}}),
              fmt::format("Error: Page not found: {}{}", path, hint));
    EXPECT_EQ(call({{"action", "list"}, {"path", path}}),
              fmt::format("Error: Path not found: {}", path));
    EXPECT_EQ(call({{"action", "write"}, {"path", path}, {"content", "pwned"}}),
              fmt::format("Error: Failed to write: path leaves the wiki: {}", path));
  }
  // Here the link itself is the last component, so listing must not open the outside folder it
  // points to.
  EXPECT_EQ(call({{"action", "list"}, {"path", "pages/out"}}), "Error: Path not found: pages/out");
  // The target does not exist yet, so this covers creating a file through the link, where the
  // loop's pages/out/inner.md covered one that exists.
  EXPECT_EQ(call({{"action", "write"}, {"path", "pages/out/new.md"}, {"content", "x"}}),
            "Error: Failed to write: path leaves the wiki: pages/out/new.md");
  // Contents are compared as well as names, so a page overwritten with "pwned" would show up.
  EXPECT_EQ(snapshot(outside_), outside_before);
  EXPECT_EQ(snapshot(root_), wiki_before);

  // What stays inside is accepted, including a link to a folder inside.
  fs::create_symlink("../concepts", root_ / "pages/inside");
  write("pages/a.md", "A");
  // A ".." is no reason for refusal by itself: from concepts it leads back to the root, still
  // inside, and then down to pages.
  EXPECT_EQ(call({{"action", "read"}, {"path", "concepts/../pages/a.md"}}), "A");
  EXPECT_EQ(call({{"action", "write"}, {"path", "pages/inside/b.md"}, {"content", "B"}}),
            "OK: wrote pages/inside/b.md");
  EXPECT_EQ(read("concepts/b.md"), "B");
  // concepts started empty, so the page just written through the link is its one entry.
  EXPECT_EQ(call({{"action", "list"}, {"path", "pages/inside"}}), "📄 b");
}

TEST_F(WikiToolTest, SearchBacklinksAndBlockInfo) {
  std::string page;
  // Seventeen lines with matches on 3 and 17 alone, so the expected line numbers are counted from
  // 1 and cannot come from neighbouring lines.
  for (int line = 1; line <= 17; ++line) {
    page += line == 3    ? "An Agent plans {#b-abc1234}\n"
            : line == 17 ? "agents again ((b-abc1234))\n"
                         : "filler\n";
  }
  write("concepts/x.md", page);
  // Two references on one line, the second inside an embed, and blanks at both ends that the
  // reported context must lose.
  write("pages/notes.md", "  see ((b-abc1234)) and {{embed: ((b-abc1234))}}  \n");
  EXPECT_EQ(call({{"action", "search"}, {"query", "nowhere"}}), "No results found.");
  EXPECT_EQ(call({{"action", "search"}, {"query", "AGENT"}}),
            "📄 concepts/x.md (lines: [3, 17])\n   An Agent plans {#b-abc1234}");
  EXPECT_EQ(call({{"action", "backlinks"}, {"id", "b-none"}}), "No backlinks found for b-none");
  const std::string backlinks = call({{"action", "backlinks"}, {"id", "b-abc1234"}});
  const std::string from_x = "📄 x.md (line 17): agents again ((b-abc1234))";
  const std::string from_notes =
      "📄 notes.md (line 1): see ((b-abc1234)) and {{embed: ((b-abc1234))}}";
  // The order in which the two pages are visited is left open, so both orders pass. The line of
  // notes.md must appear twice, once per reference, and its two entries stay together.
  EXPECT_TRUE(backlinks == from_x + "\n" + from_notes + "\n" + from_notes ||
              backlinks == from_notes + "\n" + from_notes + "\n" + from_x)
      << backlinks;
  EXPECT_EQ(call({{"action", "block-info"}, {"id", "b-none"}}), "Error: Block not found: b-none");
  // Unlike the search preview, this one drops the {#b-abc1234} marker. The path is the full one,
  // where search shows it relative to the root and backlinks show the file name.
  EXPECT_EQ(call({{"action", "block-info"}, {"id", "b-abc1234"}}),
            "ID: b-abc1234\nPath: " + (root_ / "concepts/x.md").string() +
                "\nLine: 3\nPreview: An Agent plans");
}

// Folder counts take in direct entries, while block ids are gathered from deeper pages too:
// deep.md adds nothing to the count of concepts, yet its b-3 is among the ids. b-4 stands in two
// files of raw and adds one to the total.
TEST_F(WikiToolTest, StatsCountsDirectEntries) {
  write("concepts/a.md", "{#b-1}\n{#b-2}\n");
  fs::create_directories(root_ / "concepts/x.md");
  write("concepts/notes.txt", "");
  write("concepts/sub/deep.md", "{#b-3}\n");
  write("raw/notes.txt", "{#b-4}");
  write("raw/x.md", "{#b-4}\n");
  fs::create_directories(root_ / "raw/folder");
  EXPECT_EQ(call({{"action", "stats"}}),
            "Wiki Statistics\n==============\ndaily: 0\nconcepts: 2\nsources: 0\npages: 0\n"
            "raw: 2\nblock_ids: 4\n");
  // A missing folder must count as 0 and not fail the call. With raw gone its id goes too, leaving
  // b-1, b-2 and b-3.
  fs::remove_all(root_ / "pages");
  fs::remove_all(root_ / "raw");
  EXPECT_EQ(call({{"action", "stats"}}),
            "Wiki Statistics\n==============\ndaily: 0\nconcepts: 2\nsources: 0\npages: 0\n"
            "raw: 0\nblock_ids: 3\n");
}

TEST_F(WikiToolTest, NewDailyTakesTheLocalDateAndNeverOverwrites) {
  const char* old_tz = std::getenv("TZ");
  // Copied because setenv may invalidate the text getenv returned; afterwards old_tz serves just
  // to tell an unset TZ from a set one.
  const std::string saved = old_tz ? old_tz : "";
  ::setenv("TZ", "XST-8", 1);  // UTC+8: 20:00 UTC on 6 March is 7 March there
  ::tzset();
  {
    // A date taken in UTC would name the note 2025-03-06, so the expected name proves local time
    // is used. The inner block ends the replacement before TZ is restored.
    ScopedWikiClock clock([] { return std::chrono::system_clock::from_time_t(1741291200); });
    // With daily gone, the action has to make the folder as well as the note.
    fs::remove_all(root_ / "daily");
    const std::string path = (root_ / "daily/2025-03-07.md").string();
    EXPECT_EQ(call({{"action", "new-daily"}}), path);
    EXPECT_EQ(read("daily/2025-03-07.md"),
              "# Daily Note: 2025-03-07\n\n## Today\n\n- \n\n## Tomorrow\n\n- \n");
    EXPECT_EQ(mode_of(path), 0600u);
    // The clock stands still, so the second call arrives at the same name and must leave this text
    // alone.
    write("daily/2025-03-07.md", "mine");
    EXPECT_EQ(call({{"action", "new-daily"}}), "Daily note already exists: " + path);
    EXPECT_EQ(read("daily/2025-03-07.md"), "mine");
  }
  // An unset TZ and an empty one mean different things to the C library, so a variable that was
  // not set is removed again.
  if (old_tz) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST_F(WikiToolTest, IngestCopiesInsideTheAllowedRootsOnly) {
  // In UTC this instant is 14:25:01 on 7 March 2025, hence the stamp 20250307_142501. As it never
  // advances, repeated ingests of one name collide on purpose.
  ScopedWikiClock clock([] { return std::chrono::system_clock::from_time_t(1741357501); });
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  // Lies in the fake home, where ingest accepts sources, unlike the outside folder used further
  // down.
  const fs::path work = home_.path() / "work";
  fs::create_directories(work / "docs/a/b");
  FILE* f = std::fopen((work / "docs/a/b/c.md").c_str(), "wb");
  std::fputs("deep", f);
  std::fclose(f);
  f = std::fopen((work / "report.pdf").c_str(), "wb");
  std::fputs("pdf", f);
  std::fclose(f);
  const std::string raw = (root_ / "raw").string();
  EXPECT_EQ(call({{"action", "ingest"}, {"path", (work / "report.pdf").string()}}),
            raw + "/20250307_142501_report.pdf");
  // The name with this stamp is taken, so a counter starting at 2 goes between the stamp and the
  // file name and the first copy stays.
  EXPECT_EQ(call({{"action", "ingest"}, {"path", (work / "report.pdf").string()}}),
            raw + "/20250307_142501-2_report.pdf");
  // With a trailing slash std::filesystem sees an empty file name, yet the copy must still be
  // called "docs".
  EXPECT_EQ(call({{"action", "ingest"}, {"path", (work / "docs").string() + "/"}}),
            raw + "/20250307_142501_docs");
  EXPECT_EQ(read("raw/20250307_142501_docs/a/b/c.md"), "deep");
  const fs::path old_cwd = fs::current_path();
  // A relative source resolves against the working folder, which belongs to the whole process and
  // is therefore put back after the call. This is the third copy of report.pdf, hence "-3".
  fs::current_path(work);
  EXPECT_EQ(call({{"action", "ingest"}, {"path", "report.pdf"}}),
            raw + "/20250307_142501-3_report.pdf");
  fs::current_path(old_cwd);
  EXPECT_EQ(call({{"action", "ingest"}, {"path", (work / "missing").string()}}),
            "Error: Source path does not exist: " + (work / "missing").string());
  // The file exists, so the answer must come from where it lies and not from a failed lookup.
  EXPECT_EQ(call({{"action", "ingest"}, {"path", (outside_ / "outside.md").string()}}),
            "Error: " + std::string(tools::kPathNotAllowed));
  // The target would be in raw, itself part of the source, so the copy would take in its own
  // output. The refusal has to come before the target is made, which the next check confirms.
  EXPECT_EQ(
      call({{"action", "ingest"}, {"path", root_.string()}}),
      "Error: Target " + raw + "/20250307_142501_wiki lies inside the source " + root_.string());
  EXPECT_FALSE(fs::exists(root_ / "raw/20250307_142501_wiki"));
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace vorl::core::wiki
