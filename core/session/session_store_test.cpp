// The file store: names, reading back damaged and foreign files, appends
// that survive a torn line, and atomic rewrites that keep other branches.
#include "core/session/session_store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "base/files_seam.hpp"
#include "core/session/records/entry_write.hpp"
#include "core/session/records/session_file.hpp"
#include "core/session/records/session_header.hpp"
#include "core/session/tree_test_fixtures.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::session {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// Must be byte for byte what the header writer produces, field order and "+00:00" included: later
// tests parse this text, let it be written back and compare the file with it exactly. It must also
// stay above kRootGoneChild, which copies it while namespace-scope constants are initialised in
// order of definition.
const std::string kHeader =
    R"({"type":"session","version":1,"id":"s-1","timestamp":"2024-05-01T12:30:45+00:00","cwd":"/w"})";

// The line comes without its line feed. Callers add "\n" themselves, or leave it off to build a
// file whose last line is unfinished.
std::string line_of(const SessionEntry& entry) { return write_session_entry_json(entry); }


// A failed read is recorded with EXPECT and gives an empty list, because ASSERT returns from the
// function without a value and will not compile in one that returns a vector. The test then runs
// on and fails at its own comparison too, unless it expects no ids.
std::vector<std::string> read_ids(const fs::path& path) {
  auto entries = read_session_entries(path);
  EXPECT_TRUE(entries) << entries.error().to_string();
  return entries ? ids_of(*entries) : std::vector<std::string>{};
}

// Each call makes a fresh id, so if this header were written in place of a file's own one, a
// comparison with text built from kHeader would fail.
SessionHeader fallback_for_tests() { return new_session_header("/w", std::nullopt); }

// A label line whose label text holds a byte that is not UTF-8.
std::string line_with_bad_byte(const std::string& id, const char* parent_id) {
  std::string line = line_of(label_entry(id, parent_id));
  // Relies on the label text being "label" and standing last in the object, so that the line ends
  // in "label"} (8 characters). If the writer's field order changed, rfind would return npos and
  // replace would throw std::out_of_range.
  line.replace(line.rfind("\"label\"}"), 8, "\"la\xff\"}");
  return line;
}

// Builds the record by hand instead of opening the file, so a test controls each flag. written is
// true, since append_entry_line does nothing otherwise; has_assistant, needs_rewrite and
// pending_drops keep their empty defaults, so a later change in them comes from the call under
// test.
SessionFile started(fs::path path) {
  SessionFile file;
  file.path = std::move(path);
  file.session_id = "s-1";
  file.written = true;
  return file;
}

TEST(SessionNames, FolderKeysAndFileNames) {
  // For "C:\work\proj" the colon and both backslashes each become "-", giving "C--work-proj"
  // before the outer dashes are added. "//a b/ü.x" shows that a whole run of leading dashes goes,
  // not just one, and that spaces, dots and non-ASCII letters pass through unchanged.
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"C:\\work\\proj", "--C--work-proj--"}, {"D:\\work\\app", "--D--work-app--"},
      {"/srv/app", "--srv-app--"},            {"/", "----"},
      {".", "--.--"},                         {"//a b/ü.x", "--a b-ü.x--"},
  };
  for (const auto& [cwd, key] : keys) EXPECT_EQ(session_folder_key(cwd), key) << cwd;

  using namespace std::chrono;
  // Half a second must come out as nine digits, 500000000, and the zero minutes and seconds as two
  // digits each. Of the id, just "3fa2e1c0" reaches the name.
  const auto time = sys_days(2026y / March / 1) + 12h + 500ms;
  EXPECT_EQ(session_file_name(time, "3fa2e1c0-aaaa-4bbb-8ccc-dddddddddddd"),
            "2026-03-01T12-00-00-500000000_3fa2e1c0.jsonl");
}

TEST(CreateSessionFile, NamesAFileWithoutMakingIt) {
  testing::TempDir dir;
  auto first = create_session_file("/w", dir.path() / "sessions");
  auto second = create_session_file("/w", dir.path() / "sessions");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->path.parent_path(), dir.path() / "sessions");
  // 36 is the length of a UUID in text form: 32 hex digits and four hyphens.
  EXPECT_EQ(first->session_id.size(), 36u);
  // Both calls share a folder and may fall close together in time; the names differ through the
  // nanosecond time and the first 8 characters of a fresh id.
  EXPECT_NE(first->path, second->path);
  EXPECT_FALSE(first->written || first->has_assistant);
  EXPECT_FALSE(fs::exists(first->path));
  // Not started yet: an append writes nothing.
  EXPECT_TRUE(append_entry_line(*first, label_entry("l", nullptr)));
  EXPECT_FALSE(fs::exists(first->path));
}

TEST(CreateSessionFile, DefaultFolderFollowsTheIdentity) {
  testing::FakeHome home;
  fs::create_directories(home.path() / ".dazeruvuv/agent");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // create_session_file needs the identity from the settings.
  std::ofstream(home.path() / ".dazeruvuv/agent/settings.json") << R"({"current_identity":"work"})";
  auto file = create_session_file("/srv/app");
  ASSERT_TRUE(file) << file.error().to_string();
  EXPECT_EQ(file->path.parent_path(),
            home.path() / ".dazeruvuv/agent/work/sessions/--srv-app--");
  struct stat info {};
  ASSERT_EQ(::stat(file->path.parent_path().c_str(), &info), 0);
  // st_mode also carries the file type bits; the 0777 mask leaves the permissions alone for the
  // comparison.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(ReadSession, ForeignAndDamagedLinesLeaveTheOthersReadable) {
  testing::TempDir dir;
  const std::string a = line_of(label_entry("a", nullptr));
  const std::string b = line_of(label_entry("b", "a"));
  // Its parent "b" is absent from the invalid UTF-8 case below, which still expects "c": reading
  // does not check that a parent exists.
  const std::string c = line_of(label_entry("c", "b"));
  // The nested value repeats the header's type field, so a reader that searched the line for that
  // text, instead of looking at the entry's own type, would lose this entry.
  const std::string words = line_of(SessionEntry(
      CustomEntry{"w", std::string("a"), at(0), "note", llm::JsonValue::parse(R"({"type":"session"})"), {}, {}}));
  // `text` is the whole file, `header` says whether its first line must read as a header, and
  // `ids` are the entries expected back in file order.
  struct Case {
    const char* name;
    std::string text;
    bool header;
    std::vector<std::string> ids;
  };
  // Built by count, because a string made from a plain literal would end at the first NUL.
  const std::string nuls(64, '\0');
  const std::vector<Case> cases = {
      {"CR LF endings", kHeader + "\r\n" + a + "\r\n" + b + "\r\n", true, {"a", "b"}},
      {"blank first line, header on line 2", "\n" + kHeader + "\n" + a + "\n", false, {"a"}},
      {"entry holding the header's words is kept", kHeader + "\n" + words + "\n", true, {"w"}},
      {"no header at all", a + "\n" + b, false, {"a", "b"}},
      {"a damaged line between", kHeader + "\n" + a + "\n{\"type\":\"Label\",\"da\n" + b + "\n",
       true, {"a", "b"}},
      {"a torn last line", kHeader + "\n" + a + "\n" + b.substr(0, b.size() / 2), true, {"a"}},
      {"a run of NUL bytes", kHeader + "\n" + a + "\n" + nuls + "\n" + b + "\n", true, {"a", "b"}},
      {"NUL bytes before a record on its line", kHeader + "\n" + a + "\n" + nuls + b + "\n", true,
       {"a", "b"}},
      {"invalid UTF-8 inside a text",
       kHeader + "\n" + a + "\n" + line_with_bad_byte("bad", "a") + "\n" + c + "\n", true,
       {"a", "bad", "c"}},
      {"empty file", "", false, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const fs::path path = dir.write("s.jsonl", k.text);
    auto header = read_session_header(path);
    // Two layers are checked: the outer expected says the file could be read, the inner optional
    // whether a header was found. A file without a header is a success holding an empty optional,
    // not an error.
    ASSERT_TRUE(header);
    EXPECT_EQ(header->has_value(), k.header);
    EXPECT_EQ(read_ids(path), k.ids);
    auto opened = open_session_file(path);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->written);
    EXPECT_FALSE(opened->has_assistant);
    if (k.header) EXPECT_EQ(opened->session_id, "s-1");
    else EXPECT_EQ(opened->session_id.size(), 36u);
  }
}

TEST(ReadSession, MissingFileIsAnEmptySession) {
  testing::TempDir dir;
  auto opened = open_session_file_with_entries(dir.path() / "none.jsonl");
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->entries.empty());
  // An opened record counts as started even with nothing on disk, unlike one from
  // create_session_file. Opening must still not create the file, as the last check shows.
  EXPECT_TRUE(opened->file.written);
  EXPECT_FALSE(opened->file.has_assistant);
  EXPECT_FALSE(fs::exists(dir.path() / "none.jsonl"));
}

TEST(AppendEntryLine, StartsOnAFreshLineAfterDamage) {
  testing::TempDir dir;
  const std::string a = line_of(label_entry("a", nullptr));
  const std::string torn = line_of(label_entry("t", "a"));
  const std::vector<std::pair<const char*, std::string>> tails = {
      {"torn last line", torn.substr(0, 20)},
      {"run of NUL bytes", std::string(100, '\0')},
      {"clean end", ""},
  };
  for (const auto& [name, tail] : tails) {
    SCOPED_TRACE(name);
    const fs::path path = dir.write("s.jsonl", kHeader + "\n" + a + "\n" + tail);
    SessionFile file = started(path);
    // Without a line break first, the 20-character fragment and the new entry would form one
    // unreadable line and "n" would be lost. The second append then shows that the first one ended
    // its own line.
    ASSERT_TRUE(append_entry_line(file, label_entry("n", "a")));
    ASSERT_TRUE(append_entry_line(file, label_entry("m", "n")));
    EXPECT_EQ(read_ids(path), (std::vector<std::string>{"a", "n", "m"}));
    EXPECT_FALSE(file.needs_rewrite);
  }
}

TEST(AppendEntryLine, FailureAsksForARewrite) {
  testing::TempDir dir;
  SessionFile file = started(dir.write("s.jsonl", kHeader + "\n"));
  // Starts from a copy of the calls in use and replaces one of them, so opening the file still
  // works and the failure comes from the write itself. The inner block limits how long the
  // replacement is installed.
  base::files_seam::Calls failing = base::files_seam::calls();
  failing.write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  {
    base::files_seam::ScopedCalls scoped(failing);
    auto appended = append_entry_line(file, label_entry("a", nullptr));
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error().kind(), CoreErrorKind::Io);
  }
  EXPECT_TRUE(file.needs_rewrite);
}

TEST(RewriteSessionFile, ReplacesTheWholeFileAtomically) {
  testing::TempDir dir;
  const fs::path path = dir.write("s.jsonl", kHeader + "\n" + line_of(label_entry("old", nullptr)) + "\n");
  SessionFile file = started(path);
  auto header = header_of_first_line(kHeader);
  ASSERT_TRUE(header);

  // A rename that fails leaves the old content and no temporary file.
  base::files_seam::Calls failing = base::files_seam::calls();
  failing.rename = [](const char*, const char*) {
    errno = EXDEV;
    return -1;
  };
  {
    base::files_seam::ScopedCalls scoped(failing);
    // Cleared by hand so that the check after the failed call means something: started() had set
    // it to true, and a failure must leave it as it was.
    file.written = false;
    EXPECT_FALSE(rewrite_session_file(file, *header, std::vector<SessionEntry>{}));
    EXPECT_FALSE(file.written);
  }
  EXPECT_EQ(read_ids(path), std::vector<std::string>{"old"});
  // By the time rename is called a temporary file has been written in full, so the count of one
  // directory entry shows that the failure path removed it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // Here an empty list means an empty session: "old" disappears. save_session_file given the same
  // empty list would keep that line.
  ASSERT_TRUE(rewrite_session_file(file, *header, std::vector<SessionEntry>{}));
  EXPECT_EQ(testing::read_file(path), kHeader + "\n");
  // Both flags were false before this call, so the successful rewrite set them, has_assistant
  // included, although no entries were given.
  EXPECT_TRUE(file.written && file.has_assistant);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SaveSessionFile, KeepsEveryLineTheSaveDoesNotReplaceOrDrop) {
  testing::TempDir dir;
  // The file holds two branches; memory holds one of them, changed.
  const std::vector<SessionEntry> on_disk = {
      label_entry("root", nullptr), label_entry("gone", "root"), label_entry("other", "gone"),
      label_entry("left", "root"), label_entry("kept", "root")};
  std::string text = kHeader + "\n";
  for (const SessionEntry& entry : on_disk) text += line_of(entry) + "\n";
  const fs::path path = dir.write("s.jsonl", text);
  SessionFile file = started(path);

  // "root" and "kept" replace their old lines by id, and "comp" is new. "other" and "left" are
  // missing here but not named as dropped, so they must survive.
  const std::vector<SessionEntry> memory = {label_entry("root", nullptr),
                                            compaction_entry("comp", "root", "sum", 10),
                                            label_entry("kept", "comp")};
  SaveChanges changes;
  changes.dropped = {"gone"};
  changes.orphans_parent = "comp";
  ASSERT_TRUE(save_session_file(file, new_session_header("/x", std::nullopt), memory, changes));

  auto contents = read_session_file(path);
  ASSERT_TRUE(contents);
  ASSERT_TRUE(contents->header);
  EXPECT_EQ(contents->header->id, "s-1");  // the file's own header
  // The old lines that stay come first ("other", "left"), then memory in its own order. A child
  // can therefore stand before its parent in the file: "other" now precedes "comp", so readers
  // must not expect parents first.
  EXPECT_EQ(ids_of(contents->entries),
            (std::vector<std::string>{"other", "left", "root", "comp", "kept"}));
  EXPECT_EQ(contents->entries[0].parent_id(), "comp");  // its parent was dropped
  EXPECT_EQ(contents->entries[4].parent_id(), "comp");  // memory's version replaced the line
}

TEST(SaveSessionFile, WithoutAHeaderKeepsTheSessionIdAndFolder) {
  testing::TempDir dir;
  const fs::path path = dir.write("s.jsonl", line_of(label_entry("first", nullptr)) + "\n");
  SessionFile file = started(path);
  SessionHeader fallback = new_session_header("/work/app", std::nullopt);
  // Differs from the "s-1" in the record, so the check below shows that the id comes from the
  // fallback header and not from file.session_id.
  fallback.id = "the-session";
  ASSERT_TRUE(save_session_file(file, fallback, std::vector<SessionEntry>{}));
  auto header = read_session_header(path);
  ASSERT_TRUE(header && *header);
  EXPECT_EQ((*header)->id, "the-session");
  EXPECT_EQ((*header)->cwd, "/work/app");
  EXPECT_EQ((*header)->parent_session, std::nullopt);
  EXPECT_EQ(read_ids(path), std::vector<std::string>{"first"});
}

// root → gone → child, for the saves that drop "gone".
const std::string kRootGoneChild = kHeader + "\n" + line_of(label_entry("root", nullptr)) + "\n" +
                                   line_of(label_entry("gone", "root")) + "\n" +
                                   line_of(label_entry("child", "gone")) + "\n";

TEST(SaveSessionFile, FailureKeepsTheOldFileAndRemembersTheDrops) {
  testing::TempDir dir;
  const std::string text = kRootGoneChild;
  const fs::path path = dir.write("s.jsonl", text);
  SessionFile file = started(path);
  SaveChanges changes;
  changes.dropped = {"gone"};
  changes.orphans_parent = "root";
  base::files_seam::Calls failing = base::files_seam::calls();
  // Sync comes before rename, so a failure here leaves the old file in place under its name.
  failing.fsync = [](int) {
    errno = EIO;
    return -1;
  };
  {
    base::files_seam::ScopedCalls scoped(failing);
    EXPECT_FALSE(save_session_file(file, fallback_for_tests(), std::vector<SessionEntry>{}, changes));
  }
  EXPECT_EQ(testing::read_file(path), text);
  EXPECT_TRUE(file.needs_rewrite);
  // The drop is stored together with the parent given for that save, because the next save is
  // called with no changes and could not otherwise know where "child" belongs.
  EXPECT_EQ(file.pending_drops, (std::vector<PendingDrop>{{"gone", "root"}}));
  // The next save leaves the remembered drop out, re-links its child as the
  // failed save would have, and clears the debt.
  ASSERT_TRUE(save_session_file(file, fallback_for_tests(), std::vector<SessionEntry>{}));
  EXPECT_EQ(read_ids(path), (std::vector<std::string>{"root", "child"}));
  auto contents = read_session_file(path);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->entries[1].parent_id(), "root");
  EXPECT_FALSE(file.needs_rewrite);
  EXPECT_TRUE(file.pending_drops.empty());
}

// Two compactions whose first save failed: a kept line under an entry the
// first one dropped goes under the second one's entry, not under the first
// one's (which the second dropped in turn).
TEST(SaveSessionFile, RememberedDropsChainToTheNewestKeptParent) {
  testing::TempDir dir;
  const std::string text = kRootGoneChild;
  const fs::path path = dir.write("s.jsonl", text);
  SessionFile file = started(path);
  // The state after a failed first compaction: "gone" is still on disk and "comp1" never got
  // there. For "child" the lookup runs gone → comp1, which this save drops, → comp2; stopping
  // after one step would leave it under an entry that is in no line.
  file.pending_drops = {{"gone", "comp1"}};
  SaveChanges changes;
  changes.dropped = {"comp1"};
  changes.orphans_parent = "comp2";
  const std::vector<SessionEntry> entries = {label_entry("comp2", "root")};
  ASSERT_TRUE(save_session_file(file, fallback_for_tests(), entries, changes));
  auto contents = read_session_file(path);
  ASSERT_TRUE(contents);
  EXPECT_EQ(ids_of(contents->entries), (std::vector<std::string>{"root", "child", "comp2"}));
  EXPECT_EQ(contents->entries[1].parent_id(), "comp2");
}

// Lines the program cannot read (torn, hand-damaged, a newer program's entry
// kinds, a stray header) leave the session file only into the side file,
// byte for byte, before the rewrite that would drop them.
TEST(SaveSessionFile, SetsUnreadableLinesAsideBeforeDroppingThem) {
  testing::TempDir dir;
  const std::string a = line_of(label_entry("a", nullptr));
  const std::string b = line_of(label_entry("b", "a"));
  // Each line fails differently: cut JSON, valid JSON of an unknown type, plain damage with a
  // trailing CR, a header that is not on the first line, and a cut last line. The explicit length
  // 2 keeps the NULs, which a plain literal would lose.
  const std::vector<std::string> unreadable = {
      "{\"type\":\"Label\",\"da",
      R"({"type":"hologram","id":"h","parentId":"a","timestamp":"2024-05-01T12:30:45Z"})",
      "  {hand \xff damage}\r",
      std::string("\0\0", 2) + kHeader,
      b.substr(0, b.size() / 2),  // torn, and last: no line feed
  };
  const std::string text = kHeader + "\n" + a + "\n" + unreadable[0] + "\n" + unreadable[1] +
                           "\n" + unreadable[2] + "\n" + unreadable[3] + "\n" + b + "\n" +
                           unreadable[4];
  const fs::path path = dir.write("s.jsonl", text);
  const fs::path side = dir.path() / "s.jsonl.unreadable";
  SessionFile file = started(path);

  // A side file that cannot take them stops the rewrite: nothing is dropped.
  fs::create_directory(side);
  EXPECT_FALSE(save_session_file(file, fallback_for_tests(), std::vector<SessionEntry>{}));
  EXPECT_EQ(testing::read_file(path), text);
  fs::remove(side);

  const std::vector<SessionEntry> memory = {label_entry("c", "b")};
  ASSERT_TRUE(save_session_file(file, fallback_for_tests(), memory));
  std::string expected_side;
  // Lines are set aside in file order, each ended by a line feed, including the last one, which
  // had none in the session file.
  for (const std::string& line : unreadable) expected_side += line + "\n";
  EXPECT_EQ(testing::read_file(side), expected_side);
  struct stat info {};
  ASSERT_EQ(::stat(side.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(testing::read_file(path), kHeader + "\n" + a + "\n" + b + "\n" + line_of(memory[0]) + "\n")
      << "the session file itself is clean";

  // Once set aside, they are not written there again.
  ASSERT_TRUE(save_session_file(file, fallback_for_tests(), memory));
  // The first save already took these lines out of the session file, so the second finds nothing
  // to set aside and must leave the side file's content as it is.
  EXPECT_EQ(testing::read_file(side), expected_side);

  // A first line that begins like a header but does not read is no header.
  const std::string torn_header = kHeader.substr(0, 30);
  const fs::path other = dir.write("t.jsonl", torn_header + "\n" + a + "\n");
  SessionFile other_file = started(other);
  ASSERT_TRUE(save_session_file(other_file, fallback_for_tests(), std::vector<SessionEntry>{}));
  EXPECT_EQ(testing::read_file(dir.path() / "t.jsonl.unreadable"), torn_header + "\n");
  EXPECT_EQ(read_ids(other), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace vorl::core::session
