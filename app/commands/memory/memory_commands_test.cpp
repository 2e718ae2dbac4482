// The memory and identity commands as the page calls them, through the
// dispatcher, in a fake home: joins, reads that tell a missing file from an
// unreadable one, search and listing order, references that try to leave the
// identity folder, the local date, and writers that meet.
#include "app/commands/memory/memory_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app_state_for_tests.hpp"
#include "app/commands/command_harness_for_tests.hpp"
#include "app/commands/memory/memory_search.hpp"
#include "base/files_seam_for_tests.hpp"
#include "core/config/memory.hpp"
#include "core/config/paths.hpp"
#include "core/session/summaries/memory_save.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vorl::testing::read_file;

using vorl::testing::write_file;

// TZ set for the scope, then put back.
class ScopedTimeZone {
 public:
  // The setting holds for the whole process until the destructor runs. `tzset` makes the C library
  // take up the new value.
  explicit ScopedTimeZone(const std::string& zone) {
    // Copied into a string because `setenv` may invalidate the pointer `getenv` returned. When TZ
    // was not set, `saved_` stays empty and the destructor unsets it again, which is not the same
    // as setting it to "".
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) ::setenv("TZ", saved_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  // A copy would put TZ back a second time, perhaps in the middle of another scope.
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Pads with zeros to match the daily file names: 4 March 2025 gives "2025-03-04".
std::string date_text(std::chrono::sys_days day) {
  const std::chrono::year_month_day date(day);
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

class MemoryCommandsTest : public ::testing::Test {
 protected:
  // The reply as text: JSON on success ("null" for a command with nothing to say), otherwise
  // "error: " and the message.
  std::string call(const std::string& name, json args = json::object()) {
    return vorl::testing::page_text(harness_.call(name, std::move(args)));
  }
  // A JSON string reply as its text.
  std::string text_of(const std::string& name, json args = json::object()) {
    const std::string reply = call(name, std::move(args));
    // An error is not JSON and would make the parse throw, so it is handed back for the comparison
    // to show. Use this only for commands whose reply is a JSON string; `get` throws on other
    // types.
    if (reply.starts_with("error: ")) return reply;
    return json::parse(reply).get<std::string>();
  }
  // Asked for at each use, since the path changes with the identity in settings.json.
  static fs::path memory_file() { return core::config::memory_file_path(); }
  static fs::path daily(const std::string& name) { return core::config::memory_dir() / name; }

  // Declared first, so the fake home is in place before the state and the harness are built, and
  // outlives both.
  vorl::testing::FakeHome home_;
  vorl::testing::FreshAppState fresh_;
  vorl::testing::CommandHarness harness_;
};

// One write: the text on disk before it, the content passed, and the whole file expected
// afterwards.
struct JoinCase {
  const char* name;
  const char* command;
  std::optional<std::string> old_text;  // none: no file
  std::string content;
  std::string file;
};

// The old text loses its outer white space, the new text is kept byte for byte, and a separator
// goes between them: a "---" block for MEMORY.md, a blank line for the daily file. Old text that
// is all white space is dropped along with the separator. For example "note" joined with
// "\n\nnext\n" gives four line feeds in a row, two from the separator and two from the content.
TEST_F(MemoryCommandsTest, WritesJoinTheOldTextTrimmedToTheNewUnchanged) {
  // The daily case with U+3000, the ideographic space, shows that trimming follows Unicode white
  // space and not only ASCII.
  const std::vector<JoinCase> cases = {
      {"after two line feeds", "append_to_memory", "old\n\n", "new", "old\n\n---\n\nnew"},
      {"blank old text", "append_to_memory", " \n\t\r\n ", "new", "new"},
      {"no file", "append_to_memory", std::nullopt, "\nnew\n", "\nnew\n"},
      {"old text with CR LF", "append_to_memory", "\r\nold\r\n", "new", "old\n\n---\n\nnew"},
      {"daily after three line feeds", "append_daily_memory", "note\n\n\n", "next", "note\n\nnext"},
      {"daily of white space", "append_daily_memory", "\u3000 \n", "next", "next"},
      {"daily note with line breaks", "append_daily_memory", "note", "\n\nnext\n", "note\n\n\n\nnext\n"},
      {"write replaces", "write_memory", "old", "  new\n", "  new\n"},
      {"write of nothing", "write_memory", "old", "", ""},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the identity folder, so the case without old text also shows that
    // the command creates the folders it needs.
    fs::remove_all(core::config::identity_dir());
    const fs::path path = std::string(c.command) == "append_daily_memory" ? core::config::today_memory_path()
                                                                          : memory_file();
    if (c.old_text) write_file(path, *c.old_text);
    EXPECT_EQ(call(c.command, {{"content", c.content}}), "null");
    EXPECT_EQ(read_file(path), c.file);
  }
  // A missing key is refused, unlike the empty string, which the last case above writes as an
  // empty file.
  EXPECT_EQ(call("write_memory", json::object()),
            "error: invalid args `content` for command `write_memory`: command write_memory missing required key "
            "content");
}

// Goes from no file, through good files, to files that exist but cannot be read. Only the first
// state may answer "".
TEST_F(MemoryCommandsTest, OnlyAMissingFileReadsAsEmpty) {
  EXPECT_EQ(text_of("read_memory"), "");
  EXPECT_EQ(text_of("read_today_memory"), "");
  EXPECT_EQ(text_of("read_memory_file", {{"path", "MEMORY.md"}}), "");
  EXPECT_EQ(text_of("read_memory_for_session"), "");
  EXPECT_FALSE(fs::exists(core::config::identity_dir())) << "reading creates nothing";

  // The CR LF must come back unchanged, both alone and inside the session context.
  write_file(memory_file(), "long\r\nterm");
  write_file(core::config::today_memory_path(), "today");
  write_file(core::config::yesterday_memory_path(), "yesterday");
  EXPECT_EQ(text_of("read_memory"), "long\r\nterm");
  EXPECT_EQ(text_of("read_today_memory"), "today");
  // Each file that is present gets its own heading and a closing rule, long-term memory first,
  // then today, then yesterday.
  EXPECT_EQ(text_of("read_memory_for_session"),
            "# MEMORY.md - Long-term Memory\n\nlong\r\nterm\n\n---\n\n# Daily Memory - Today\n\ntoday\n\n---\n\n"
            "# Daily Memory - Yesterday\n\nyesterday\n\n---\n\n");

  // Neither 0xFF nor 0xFE can occur anywhere in UTF-8.
  write_file(daily("bad.md"), "\xFF\xFE");
  EXPECT_EQ(call("read_memory_file", {{"path", "memory/bad.md"}}),
            "error: Failed to read memory file memory/bad.md: stream did not contain valid UTF-8");
  // 0xC3 opens a two-byte character whose second byte never comes.
  write_file(memory_file(), "\xC3");
  EXPECT_EQ(call("read_memory"), "error: Failed to read MEMORY.md: stream did not contain valid UTF-8");
  // An append has to read the old text first, so the bad byte stops it before anything is written.
  EXPECT_EQ(call("append_to_memory", {{"content", "x"}}),
            "error: Failed to append to MEMORY.md: stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(memory_file()), "\xC3") << "an unreadable file is never replaced";

  // The memory folder a plain file: the daily file's place cannot even be looked at.
  fs::remove_all(core::config::memory_dir());
  // Looking below a plain file fails with "not a directory" instead of "no such file", so neither
  // the read nor the append may treat it as a missing file.
  write_file(core::config::memory_dir(), "not a folder");
  EXPECT_EQ(call("read_today_memory"), "error: Failed to read today's memory: Not a directory (os error 20)");
  EXPECT_EQ(call("append_daily_memory", {{"content", "x"}}),
            "error: Failed to append to daily memory: Not a directory (os error 20)");
  EXPECT_EQ(read_file(core::config::memory_dir()), "not a folder");
}

TEST_F(MemoryCommandsTest, AFailedRenameLeavesTheOldMemory) {
  write_file(memory_file(), "old");
  std::string reply;
  {
    // Makes renames fail only within this block, so that the later check reads the file under
    // normal conditions. The new text reaches the real name only by a rename, hence the old text
    // survives.
    base::files_seam::ScopedCalls failing(base::files_seam::renames_failing());
    reply = call("write_memory", {{"content", "new"}});
  }
  EXPECT_EQ(reply, "error: Failed to write MEMORY.md: Input/output error (os error 5)");
  EXPECT_EQ(read_file(memory_file()), "old");
}

// Hits are flattened to one string each, so a failing case prints readably.
struct SearchCase {
  const char* name;
  json args;
  std::vector<std::string> hits;  // "path:line:snippet"
};

// MEMORY.md comes first, then the folder's `.md` files in ascending order of name. The listing
// further down uses the opposite order.
TEST_F(MemoryCommandsTest, SearchWalksMemoryFirstThenTheFolderByName) {
  // The second line holds the word twice but gives one hit, with its outer blanks kept and its CR
  // removed. The third line matches only the empty query.
  write_file(memory_file(), "Alpha foo\r\n  FOO twice foo  \r\nnone\r\nlast fOo");
  write_file(daily("2025-03-14.md"), "foo on the 14th\nÄrger\n");
  write_file(daily("2025-03-13.md"), "foo on the 13th\n");
  // An i followed by U+0307, the combining dot above, is what the capital İ becomes in full
  // lower-casing, so the query "İSTANBUL" has to find this line.
  write_file(daily("ideas.md"), "ärger idea\ni\u0307stanbul trip\n");
  // This file and the next three all contain "foo" but must not be found: the extension is matched
  // by case, subfolders are not entered, and text that is not UTF-8 is passed over.
  write_file(daily("notes.MD"), "foo upper case extension\n");
  write_file(daily("notes.txt"), "foo text\n");
  write_file(daily("sub/deep.md"), "foo in a subfolder\n");
  write_file(daily("bad.md"), "foo \xFF\n");
  // A folder with a file's name: the search gets nothing from it, yet the listing still names it.
  fs::create_directories(daily("folder.md"));

  // A null limit counts as none given. With a limit of 2 the search ends inside MEMORY.md and
  // reaches no daily file. The query " foo " keeps its blanks: "Alpha foo" has none after the word
  // and "foo on the 13th" none before it, so a single line matches.
  const std::vector<SearchCase> cases = {
      {"default limit of five", {{"query", "Foo"}},
       {"MEMORY.md:1:Alpha foo", "MEMORY.md:2:  FOO twice foo  ", "MEMORY.md:4:last fOo",
        "memory/2025-03-13.md:1:foo on the 13th", "memory/2025-03-14.md:1:foo on the 14th"}},
      {"null limit", {{"query", "foo"}, {"limit", nullptr}},
       {"MEMORY.md:1:Alpha foo", "MEMORY.md:2:  FOO twice foo  ", "MEMORY.md:4:last fOo",
        "memory/2025-03-13.md:1:foo on the 13th", "memory/2025-03-14.md:1:foo on the 14th"}},
      {"memory first even past the limit", {{"query", "foo"}, {"limit", 2u}},
       {"MEMORY.md:1:Alpha foo", "MEMORY.md:2:  FOO twice foo  "}},
      {"capitals beyond ASCII", {{"query", "ÄRGER"}, {"limit", 10u}},
       {"memory/2025-03-14.md:2:Ärger", "memory/ideas.md:1:ärger idea"}},
      {"full lower-casing", {{"query", "İSTANBUL"}}, {"memory/ideas.md:2:i\u0307stanbul trip"}},
      {"blanks are searched", {{"query", " foo "}}, {"MEMORY.md:2:  FOO twice foo  "}},
      {"an empty query takes the first lines", {{"query", ""}, {"limit", 3u}},
       {"MEMORY.md:1:Alpha foo", "MEMORY.md:2:  FOO twice foo  ", "MEMORY.md:3:none"}},
      {"limit zero", {{"query", "foo"}, {"limit", 0u}}, {}},
      {"no hit", {{"query", "absent"}}, {}},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply = call("search_memory", c.args);
    // Stops here on an error, since its text is not JSON and the parse below would throw.
    ASSERT_FALSE(reply.starts_with("error: ")) << reply;
    std::vector<std::string> hits;
    for (const json& hit : json::parse(reply)) {
      // A hit covers one line, so both ends of its range agree.
      EXPECT_EQ(hit["from_line"], hit["to_line"]);
      hits.push_back(fmt::format("{}:{}:{}", hit["path"].get<std::string>(), hit["from_line"].get<int>(),
                                 hit["snippet"].get<std::string>()));
    }
    EXPECT_EQ(hits, c.hits);
  }
  // Compared as text, which pins the order of the keys and the score written as 1.0.
  EXPECT_EQ(call("search_memory", {{"query", "alpha"}}),
            R"([{"path":"MEMORY.md","snippet":"Alpha foo","score":1.0,"from_line":1,"to_line":1}])");
  EXPECT_TRUE(call("search_memory", {{"query", "foo"}, {"limit", -1}}).starts_with("error: invalid args `limit`"));
  EXPECT_TRUE(call("search_memory", {{"query", "foo"}, {"limit", 2.5}}).starts_with("error: invalid args `limit`"));

  // Descending by name, so later dates come before earlier ones. bad.md and folder.md are listed
  // because the listing goes by name alone; notes.MD, notes.txt and the subfolder's file are left
  // out.
  EXPECT_EQ(json::parse(call("list_memory_files")),
            json({"memory/ideas.md", "memory/folder.md", "memory/bad.md", "memory/2025-03-14.md",
                  "memory/2025-03-13.md"}));
  // Without the memory folder the listing is empty, not an error, and the search still covers
  // MEMORY.md.
  fs::remove_all(core::config::memory_dir());
  EXPECT_EQ(call("list_memory_files"), "[]");
  EXPECT_EQ(call("search_memory", {{"query", "foo"}, {"limit", 1u}}),
            R"([{"path":"MEMORY.md","snippet":"Alpha foo","score":1.0,"from_line":1,"to_line":1}])");
}

// A path that leads out must answer "" without an open. The text of a reply cannot prove that no
// open took place, so a FIFO outside makes such an open visible as a call that hangs.
TEST_F(MemoryCommandsTest, ReferencesThatLeaveTheIdentityFolderOpenNothing) {
  write_file(memory_file(), "memory");
  write_file(daily("2025-03-14.md"), "daily");
  write_file(core::config::settings_path(), "{}");
  const vorl::testing::TempDir outside;
  const fs::path secret = outside.write("secret.md", "outside");
  // Opening a FIFO for reading waits for a writer: an open shows as a call that never settles.
  const fs::path fifo = outside.path() / "fifo.md";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Three links whose names lie inside the memory folder while their real paths lie outside: to a
  // file, to the FIFO, and to a whole folder. A check of the reference's text alone would let them
  // through.
  fs::create_symlink(secret, daily("link.md"));
  fs::create_symlink(fifo, daily("fifo.md"));
  fs::create_symlink(outside.path(), daily("away"));

  // The reply as the page receives its text; "" for every reference that leads out.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MEMORY.md", R"("memory")"},
      {"./MEMORY.md", R"("memory")"},
      {"memory/2025-03-14.md", R"("daily")"},
      {"memory\\2025-03-14.md", R"("daily")"},
      {"memory//2025-03-14.md", R"("daily")"},
      {"memory", "error: Failed to read memory file memory: Is a directory (os error 21)"},
      {"memory/missing.md", ""},
      {"../settings.json", ""},
      {"memory/../MEMORY.md", ""},
      {"memory\\..\\..\\settings.json", ""},
      {"/etc/passwd", ""},
      {"\\etc\\passwd", ""},
      {fifo.string(), ""},
      {"C:\\x", ""},
      {"c:x", ""},
      {"", ""},
      {"memory/link.md", ""},
      {"memory/fifo.md", ""},
      {"memory/away/secret.md", ""},
      {"memory/away/fifo.md", ""},
  };
  // Backslashes count as separators, and doubled or "./" steps are accepted. "memory/../MEMORY.md"
  // answers "" even though it would end inside the folder. "memory" itself lies inside, so it
  // gives a real read error. An empty `expected` stands for the JSON string "".
  for (const auto& [reference, expected] : cases) {
    SCOPED_TRACE(reference);
    // Started without waiting, so that a blocked call can be given up on after five seconds.
    auto answer = harness_.start("read_memory_file", {{"path", reference}});
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the FIFO outside was opened";
      ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets the blocked open go on
      // Lets the released call finish before the next case starts, so none is still running when
      // the fixture is torn down.
      answer.wait();
      continue;
    }
    EXPECT_EQ(vorl::testing::page_text(answer.get()), expected.empty() ? R"("")" : expected);
  }
}

// A reader that opened `fifo` waits for a writer; a writer that comes and
// goes lets it see the end of the file.
void release_fifo_reader(const fs::path& fifo) { ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); }

// The counterpart inside the folder: a FIFO that really lies there is an error, while a link that
// leads out still answers "".
TEST_F(MemoryCommandsTest, FifosDevicesAndLinksThatLeadOutAreNeverRead) {
  write_file(daily("2025-03-14.md"), "daily foo\n");
  const vorl::testing::TempDir outside;
  fs::create_symlink(outside.write("secret.md", "outside foo\n"), daily("away.md"));
  // /dev/zero never reports an end of file, so a read that got this far would not finish.
  fs::create_symlink("/dev/zero", daily("zero.md"));
  ASSERT_EQ(::mkfifo(daily("pipe.md").c_str(), 0600), 0);
  const struct {
    const char* name;
    const char* command;
    json args;
    std::string reply;
  } cases[] = {
      {"search passes over them", "search_memory", {{"query", "foo"}, {"limit", 10u}},
       R"([{"path":"memory/2025-03-14.md","snippet":"daily foo","score":1.0,"from_line":1,"to_line":1}])"},
      {"a FIFO in the folder", "read_memory_file", {{"path", "memory/pipe.md"}},
       "error: Failed to read memory file memory/pipe.md: not a regular file"},
      {"a link to a device outside", "read_memory_file", {{"path", "memory/zero.md"}}, R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so the lines compared below come from one command only.
    vorl::testing::LogCapture log({"vorl_agent_lib::commands::memory"});
    auto answer = harness_.start(c.command, c.args);
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the FIFO was waited on";
      release_fifo_reader(daily("pipe.md"));
      answer.wait();
      continue;
    }
    EXPECT_EQ(vorl::testing::page_text(answer.get()), c.reply);
    // Wrapped in a string to compare the characters; two `const char*` would compare as addresses.
    if (std::string(c.command) == "search_memory") {
      // Only the FIFO is reported. The links that lead out are left out of the search without a
      // warning.
      EXPECT_EQ(log.lines(),
                (std::vector<std::string>{"warning Search passed over memory file memory/pipe.md: not a regular file"}));
    }
  }

  // MEMORY.md as a FIFO, then as a link to a device: read as an unreadable file.
  ASSERT_EQ(::mkfifo(memory_file().c_str(), 0600), 0);
  // The first round uses the FIFO made above, and the end of that round puts the link to /dev/zero
  // in its place.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "MEMORY.md a FIFO" : "MEMORY.md a link to /dev/zero");
    // One unreadable file, three behaviours: the plain read reports it, the session context leaves
    // it out, and the search goes on to the daily files. The context is empty because the only
    // daily file is dated neither today nor yesterday.
    const std::pair<const char*, std::string> calls[] = {
        {"read_memory", "error: Failed to read MEMORY.md: not a regular file"},
        {"read_memory_for_session", R"("")"},
        {"search_memory",
         R"([{"path":"memory/2025-03-14.md","snippet":"daily foo","score":1.0,"from_line":1,"to_line":1}])"},
    };
    for (const auto& [command, reply] : calls) {
      SCOPED_TRACE(command);
      // The query goes to all three commands; the two reads ignore their arguments.
      auto answer = harness_.start(command, {{"query", "foo"}});
      if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "MEMORY.md was waited on or read without end";
        release_fifo_reader(memory_file());
        answer.wait();
        continue;
      }
      EXPECT_EQ(vorl::testing::page_text(answer.get()), reply);
    }
    // Removes the FIFO or the link itself, not what the link points to.
    fs::remove(memory_file());
    fs::create_symlink("/dev/zero", memory_file());
  }
}

// The bound is inclusive: a file of exactly `kLargestSearchedFile` bytes is searched, and one byte
// more gets it passed over with a warning.
TEST_F(MemoryCommandsTest, SearchPassesOverAFileTooLargeToSearch) {
  write_file(daily("2025-03-14.md"), "daily foo\n");
  // Expected in each case, which shows that a file too large does not end the search for the
  // others.
  const std::string daily_hit =
      R"({"path":"memory/2025-03-14.md","snippet":"daily foo","score":1.0,"from_line":1,"to_line":1})";
  // Each file holds a hit on its first line, then NUL bytes up to its size.
  const struct {
    const char* reference;
    fs::path file;
    std::uint64_t size;
    std::string reply;
  } cases[] = {
      {"memory/big.md", daily("big.md"), kLargestSearchedFile + 1, "[" + daily_hit + "]"},
      {"MEMORY.md", memory_file(), kLargestSearchedFile + 1, "[" + daily_hit + "]"},
      {"memory/big.md", daily("big.md"), kLargestSearchedFile,
       "[" + daily_hit +
           R"(,{"path":"memory/big.md","snippet":"big foo","score":1.0,"from_line":1,"to_line":1}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} of {} bytes", c.reference, c.size));
    write_file(c.file, "big foo\n");
    // Grows the file with zero bytes. They are valid UTF-8, so the size alone decides whether the
    // file is searched.
    fs::resize_file(c.file, c.size);
    vorl::testing::LogCapture log({"vorl_agent_lib::commands::memory"});
    EXPECT_EQ(call("search_memory", {{"query", "foo"}, {"limit", 10u}}), c.reply);
    const std::vector<std::string> warned = {fmt::format(
        "warning Search passed over memory file {}: larger than the 32 MiB a search reads", c.reference)};
    // At the limit the log must stay empty: no warning for a file that was searched.
    EXPECT_EQ(log.lines(), c.size > kLargestSearchedFile ? warned : std::vector<std::string>{});
    // A large file left behind would add its own warning or hit to the next case.
    fs::remove(c.file);
  }
}

// Uses a time zone in which the local date is already a day ahead of UTC, so a path built from the
// UTC date would name the wrong file.
TEST_F(MemoryCommandsTest, PathsTakeTheLocalDateJustAfterMidnight) {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto since_midnight = duration_cast<seconds>(now - floor<days>(now));
  // The zone's offset is 24 hours and 20 seconds less the time since UTC midnight. Five seconds
  // after midnight that would be 24:00:15, more than a day, so the test waits until 31 seconds
  // have passed, when it is 23:59:49.
  if (since_midnight < seconds(30)) {
    std::this_thread::sleep_for(seconds(31) - since_midnight);
    now = system_clock::now();
    since_midnight = duration_cast<seconds>(now - floor<days>(now));
  }
  // A zone east of UTC whose clock passed midnight 20 seconds ago: its date is UTC's next day.
  const hh_mm_ss ahead(days(1) + seconds(20) - since_midnight);
  // In a POSIX TZ string a minus sign means east of Greenwich. At 15:00:00 UTC the offset is
  // 09:00:20, the string is "LOC-09:00:20", and local clocks show 00:00:20 of the next day.
  const ScopedTimeZone zone(fmt::format("LOC-{:02}:{:02}:{:02}", ahead.hours().count(), ahead.minutes().count(),
                                        ahead.seconds().count()));
  const auto utc_day = floor<days>(now);
  const std::string today = date_text(utc_day + days(1));
  const std::string yesterday = date_text(utc_day);

  const std::string path = text_of("get_today_memory_path_cmd");
  EXPECT_EQ(path, (core::config::memory_dir() / (today + ".md")).string());
  EXPECT_EQ(text_of("get_memory_file_path_cmd"), memory_file().string());
  EXPECT_FALSE(fs::exists(core::config::memory_dir())) << "the path alone creates nothing";
  write_file(daily(yesterday + ".md"), "before midnight");
  // The file just written bears UTC's date, so an empty reply shows that the read went by the
  // local one.
  EXPECT_EQ(text_of("read_today_memory"), "");
  EXPECT_EQ(call("append_daily_memory", {{"content", "after midnight"}}), "null");
  EXPECT_EQ(read_file(path), "after midnight");
  EXPECT_EQ(text_of("read_today_memory"), "after midnight");
  // There is no MEMORY.md here, so the context begins with today's section and has no heading for
  // long-term memory.
  EXPECT_EQ(text_of("read_memory_for_session"),
            "# Daily Memory - Today\n\nafter midnight\n\n---\n\n# Daily Memory - Yesterday\n\nbefore midnight"
            "\n\n---\n\n");
}

// Two sources that may disagree: the identity's name is held in the state from initialisation,
// while the paths are worked out from settings.json at each call.
TEST_F(MemoryCommandsTest, TheIdentityIsInitialisationsWhileThePathsFollowTheFile) {
  EXPECT_EQ(text_of("get_current_identity"), "default");
  write_file(core::config::settings_path(), R"({"current_identity": "work"})");
  ASSERT_EQ(call("initialize"), "null");
  EXPECT_EQ(text_of("get_current_identity"), "work");
  EXPECT_EQ(call("write_memory", {{"content", "at work"}}), "null");
  EXPECT_EQ(read_file(core::config::agent_dir() / "work" / "MEMORY.md"), "at work");

  // Changed without a new `initialize`. The name stays "work" while reads and paths move to
  // "home", whose memory does not exist yet and so reads as "".
  write_file(core::config::settings_path(), R"({"current_identity": "home"})");
  EXPECT_EQ(text_of("get_current_identity"), "work");
  EXPECT_EQ(text_of("read_memory"), "");
  EXPECT_EQ(text_of("get_memory_file_path_cmd"), (core::config::agent_dir() / "home" / "MEMORY.md").string());
}

// Appends and merges both read the whole file and write it back. If one could read before
// another's write and write after it, the other's text would be lost; each of the 200 notes (8
// threads with 25 each) must survive.
TEST_F(MemoryCommandsTest, AppendsMadeDuringAMergeAreAllKept) {
  write_file(memory_file(), "# Memory\n\n**Last updated:** never\n");
  constexpr int kThreads = 8;
  constexpr int kNotes = 25;
  // Declared before the merging thread, which reads it, so it outlives that thread.
  std::atomic<bool> appending = true;
  std::jthread merger([&] {
    // Merges until the appends are done, but for no more than 200 rounds.
    for (int round = 0; appending && round < 200; ++round) {
      auto merged = core::session::merge_memory_sections(fmt::format("## Merge {}\nmerged {}", round, round));
      EXPECT_TRUE(merged) << merged.error().to_string();
    }
  });
  {
    // Holds the eight threads until all are ready, so their appends really overlap. It is declared
    // before the threads, so it still exists while they are joined.
    std::barrier start(kThreads);
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      // `t` is taken by value, because the loop changes it while the threads run.
      writers.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int n = 0; n < kNotes; ++n) {
          EXPECT_EQ(call("append_to_memory", {{"content", fmt::format("note {}-{}", t, n)}}), "null");
        }
      });
    }
  }
  // The block above has joined the writers, so all appends are done by now.
  appending = false;
  // Joined before the file is read, so no merge is still rewriting it.
  merger.join();
  std::set<std::string> lines;
  std::istringstream memory(read_file(memory_file()));
  // Whole lines are kept, not a search in the text, so "note 1-2" cannot pass because "note 1-20"
  // is there. The order in which the threads wrote does not matter.
  for (std::string line; std::getline(memory, line);) lines.insert(line);
  for (int t = 0; t < kThreads; ++t) {
    for (int n = 0; n < kNotes; ++n) {
      const std::string note = fmt::format("note {}-{}", t, n);
      EXPECT_TRUE(lines.contains(note)) << note;
    }
  }
}

}  // namespace
}  // namespace vorl::app::commands
