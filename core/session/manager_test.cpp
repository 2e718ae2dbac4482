// The session manager: when the file is first written, appends, new
// sessions, and for every operation that writes: write, reload, compare.
#include "core/session/manager.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "base/files_seam.hpp"
#include "core/session/records/entry_write.hpp"
#include "core/session/path_walk.hpp"
#include "core/session/records/session_header.hpp"
#include "core/session/tree_test_fixtures.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::session {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;
using llm::Role;

// Drives the manager against real files in a temporary folder and checks memory and disk against
// each other. Most cases append messages, then open the written file, load it into a second
// manager and compare the two trees. Others look at the moments when the two must differ: before
// the first assistant message, after navigation, after a failed write and when no file could be
// prepared. Entry counts include the session-start root, and line counts add one more for the
// header.
std::vector<std::string> file_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::string text = testing::read_file(path);
  for (std::size_t start = 0; start < text.size();) {
    // A closing newline makes no extra empty line: "a\nb\n" gives "a" and "b". Without it `end` is
    // npos, the oversized count is cut at the end of the text, and the last piece is still kept.
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// A session-start entry "start" as a file line.
std::string start_line() {
  // The fixed id lets a test name this root directly, and the newline makes a later append begin
  // on a line of its own.
  return write_session_entry_json(
             SessionEntry(CustomEntry{"start", std::nullopt, at(0), "session_start", {}, {}, {}})) +
         "\n";
}

// Gives each test its own temporary folder, so the prepared files of one test never meet those of
// another or the default sessions folder.
class ManagerTest : public ::testing::Test {
 protected:
  ManagerOptions options() const {
    ManagerOptions o;
    o.sessions_dir = dir_.path() / "sessions";
    return o;
  }
  std::unique_ptr<SessionManager> make() const {
    auto manager = create_session_manager(options());
    // The streamed error text is evaluated only when the expectation fails, so error() is not
    // called on a manager that was created.
    EXPECT_TRUE(manager) << manager.error().to_string();
    return std::move(*manager);
  }
  // The tree a fresh manager builds from the file that `manager` wrote.
  EntryTree reload(const SessionManager& manager) const {
    // Needs a file on disk, so the manager must have recorded an assistant message, or have been
    // loaded from a file, before this is called.
    auto opened = open_session_file_with_entries(manager.session_file()->path);
    EXPECT_TRUE(opened);
    // The second manager prepares a file of its own, but loading replaces that record with the
    // opened one.
    auto other = make();
    other->load_session_tree(std::move(opened->entries), std::move(opened->file));
    // Shows that the id survives the trip through the file, as the other manager began with a
    // different one.
    EXPECT_EQ(other->session_id(), manager.session_id());
    return other->current_session_info();
  }
  // Fits only while memory holds everything the file does. After navigation the file has more, and
  // the test there compares entry by entry instead.
  void expect_reload_equal(const SessionManager& manager) const {
    EXPECT_EQ(reload(manager), manager.current_session_info());
  }

  testing::TempDir dir_;
};

TEST_F(ManagerTest, StartsWithASessionStartRootAndNoFile) {
  auto manager = make();
  const EntryTree tree = manager->current_session_info();
  ASSERT_EQ(tree.entries.size(), 1u);
  // The root alone does not count as a current leaf, yet find_leaf_ids below does list it because
  // nothing hangs under it.
  EXPECT_FALSE(tree.current_leaf_id);
  const auto* start = tree.entries.at(tree.root_id).get_if<CustomEntry>();
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->custom_type, "session_start");
  EXPECT_EQ(start->content, llm::JsonValue({{"session_id", manager->session_id()}}));
  EXPECT_FALSE(start->parent_id);
  EXPECT_EQ(find_leaf_ids(tree), std::vector<std::string>{tree.root_id});

  const auto file = manager->session_file();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->session_id, manager->session_id());
  // The file name carries the first eight characters of the session id.
  EXPECT_NE(file->path.filename().string().find(manager->session_id().substr(0, 8)),
            std::string::npos);
  EXPECT_FALSE(file->written);
  EXPECT_EQ(manager->cwd(), current_folder_text());
  EXPECT_EQ(manager->name(), fs::path(current_folder_text()).filename().string());
  EXPECT_EQ(manager->default_context_window(), 128000u);
}

TEST_F(ManagerTest, NothingReachesTheDiskBeforeTheFirstAnswer) {
  auto manager = make();
  ASSERT_TRUE(manager->append_entry(provider_message(Role::User, "hi")));
  ASSERT_TRUE(manager->append_entry(provider_message(Role::ToolResult, "out")));
  EXPECT_FALSE(fs::exists(manager->session_file()->path));
  // The start entry, the user message and the tool result are in memory; neither message is from
  // the assistant, so no file exists yet.
  EXPECT_EQ(manager->current_session_info().entries.size(), 3u);
}

TEST_F(ManagerTest, FirstAnswerWritesHeaderAndPathThenLinesFollow) {
  auto manager = make();
  const std::string root = manager->current_session_info().root_id;
  ASSERT_TRUE(manager->append_entry(provider_message(Role::User, "hi")));
  ASSERT_TRUE(manager->append_entry(provider_message(Role::Assistant, "hello")));
  const fs::path path = manager->session_file()->path;
  // Header, start entry, "hi" and "hello": the user message that had waited in memory arrives
  // together with the answer.
  ASSERT_EQ(file_lines(path).size(), 4u);
  ASSERT_TRUE(manager->append_entry(provider_message(Role::ToolResult, "out")));

  const auto lines = file_lines(path);
  // The tool result adds one line, although it is no assistant message, because the file is now
  // written.
  ASSERT_EQ(lines.size(), 5u);
  auto header = parse_session_header_line(lines[0]);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->id, manager->session_id());
  EXPECT_EQ(header->cwd, current_folder_text());
  EXPECT_FALSE(header->parent_session);
  auto entries = read_session_entries(path);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[0].id(), root);
  const std::vector<agent::AgentMessageKind> kinds = {agent::AgentMessageKind::User,
                                                      agent::AgentMessageKind::Assistant,
                                                      agent::AgentMessageKind::ToolResult};
  // Starts at 1 because entry 0 is the start entry, which holds no message; hence also the shift
  // to kinds[i - 1]. Each entry must name the one on the line before as its parent.
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ((*entries)[i].parent_id(), (*entries)[i - 1].id());
    EXPECT_EQ((*entries)[i].get_if<MessageEntry>()->message.kind(), kinds[i - 1]);
  }
  const auto* result = (*entries)[3].get_if<MessageEntry>()->message.get_if<agent::ToolResultMessageData>();
  EXPECT_EQ(result->tool_call_id, "call-1");
  EXPECT_TRUE(manager->session_file()->written && manager->session_file()->has_assistant);
  expect_reload_equal(*manager);
}

// Goes through the ways of writing in turn: the first full write, an appended message, an appended
// label, a rewrite after an edit, and the first write of a following session.
TEST_F(ManagerTest, EveryWritingOperationReloadsToTheSameTree) {
  auto manager = make();
  ASSERT_TRUE(manager->append_entry(provider_message(Role::User, "one")));
  ASSERT_TRUE(manager->append_entry(provider_message(Role::Assistant, "first answer")));
  expect_reload_equal(*manager);
  ASSERT_TRUE(manager->append_entry(provider_message(Role::User, "two")));
  expect_reload_equal(*manager);

  const std::string leaf = *manager->current_session_info().current_leaf_id;
  LabelEntry label{new_uuid_v4(), leaf, base::utc_now(), leaf, "bookmark"};
  ASSERT_TRUE(manager->append_entry_under(label));
  expect_reload_equal(*manager);

  {
    // Moves the message "two" from under the first answer to directly under the root and saves.
    // The id stays the same, so the reload must find the new version of the entry and not the line
    // written earlier. The block ends before the reload because the comparison takes the read
    // lock, which would wait for this guard.
    auto open = manager->write();
    const auto* entry = get_entry(open->tree.entries, leaf);
    // Works on a copy and puts it back under the same id, as get_entry only lends a view of the
    // stored entry.
    SessionEntry changed = *entry;
    set_entry_parent_id(changed, open->tree.root_id);
    open->tree.entries.insert_or_assign(leaf, std::move(changed));
    ASSERT_TRUE(manager->save_session(*open));
  }
  expect_reload_equal(*manager);

  ASSERT_TRUE(manager->new_session(std::nullopt));
  EXPECT_FALSE(manager->name());
  // An assistant message as the very first entry writes the file at once, with just the start
  // entry before it.
  ASSERT_TRUE(manager->append_entry(provider_message(Role::Assistant, "fresh")));
  const EntryTree fresh = manager->current_session_info();
  // The new tree had no leaf, so the message hangs under the root.
  EXPECT_EQ(fresh.entries.at(*fresh.current_leaf_id).parent_id(), fresh.root_id);
  expect_reload_equal(*manager);
}

TEST_F(ManagerTest, NavigationHidesBranchesThatTheFileKeeps) {
  auto manager = make();
  ASSERT_TRUE(manager->append_entry(provider_message(Role::User, "q1")));
  ASSERT_TRUE(manager->append_entry(provider_message(Role::Assistant, "a1")));
  ASSERT_TRUE(manager->append_entry(provider_message(Role::User, "q2")));
  const std::string q2 = *manager->current_session_info().current_leaf_id;
  ASSERT_TRUE(manager->append_entry(provider_message(Role::Assistant, "a2")));
  const EntryTree before = manager->current_session_info();

  // Going back to before q2 leaves the start entry, q1 and a1 in memory, with a1 as the leaf. The
  // next message makes four, while the file still has q2 and a2.
  ASSERT_TRUE(manager->navigate_to(q2));
  ASSERT_TRUE(manager->append_entry(provider_message(Role::User, "q2 again")));
  const EntryTree memory = manager->current_session_info();
  EXPECT_EQ(memory.entries.size(), 4u);

  // The file holds both branches; the reload holds memory's and the left one.
  const EntryTree reloaded = reload(*manager);
  EXPECT_EQ(reloaded.root_id, memory.root_id);
  // The file now has two branch ends, a2 and "q2 again"; loading must pick the one that memory is
  // on.
  EXPECT_EQ(reloaded.current_leaf_id, memory.current_leaf_id);
  for (const auto& [id, entry] : memory.entries) EXPECT_EQ(reloaded.entries.at(id), entry);
  for (const auto& [id, entry] : before.entries) EXPECT_EQ(reloaded.entries.at(id), entry);
  // Five entries from before the navigation plus "q2 again".
  EXPECT_EQ(reloaded.entries.size(), 6u);

  // A whole-file save after navigation keeps the hidden branch too.
  {
    auto open = manager->write();
    ASSERT_TRUE(manager->save_session(*open));
  }
  // Compared with the earlier reload and not with memory, which lacks q2 and a2.
  EXPECT_EQ(reload(*manager), reloaded);
}

TEST_F(ManagerTest, SaveDropsOnlyWhatItIsTold) {
  auto manager = make();
  ASSERT_TRUE(manager->append_entry(provider_message(Role::User, "q1")));
  const std::string q1 = *manager->current_session_info().current_leaf_id;
  ASSERT_TRUE(manager->append_entry(provider_message(Role::Assistant, "a1")));
  const std::string a1 = *manager->current_session_info().current_leaf_id;
  {
    auto open = manager->write();
    // Erasing q1 from the tree is not enough, since a save keeps file lines that the tree does not
    // know. Naming it in `dropped` removes its line as well.
    open->tree.entries.erase(q1);
    // a1 hung under q1, so it gets the root as its parent before the save; otherwise its link
    // would point at an entry that is gone.
    set_entry_parent_id(*open->tree.entries.change(a1), open->tree.root_id);
    SaveChanges changes;
    changes.dropped = {q1};
    ASSERT_TRUE(manager->save_session(*open, changes));
  }
  expect_reload_equal(*manager);
}

TEST_F(ManagerTest, FailedAppendIsMadeGoodByTheNextWrite) {
  auto manager = make();
  ASSERT_TRUE(manager->append_entry(provider_message(Role::User, "q")));
  ASSERT_TRUE(manager->append_entry(provider_message(Role::Assistant, "a")));
  // Starts from the current calls and replaces only write, so opening and other file work go on as
  // before. The fake reports a full disk.
  base::files_seam::Calls failing = base::files_seam::calls();
  failing.write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  {
    // The fake is in force only inside this block; the append further down writes normally again.
    base::files_seam::ScopedCalls scoped(failing);
    auto appended = manager->append_entry(provider_message(Role::User, "lost line"));
    ASSERT_FALSE(appended);
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(appended.error().to_string().rfind("IO error: ", 0), 0u);
  }
  // Start entry, "q", "a" and "lost line": the failed write did not take the entry out of the
  // tree.
  EXPECT_EQ(manager->current_session_info().entries.size(), 4u);
  EXPECT_TRUE(manager->session_file()->needs_rewrite);
  ASSERT_TRUE(manager->append_entry(provider_message(Role::Assistant, "next")));
  EXPECT_FALSE(manager->session_file()->needs_rewrite);
  expect_reload_equal(*manager);
  const EntryTree tree = reload(*manager);
  // The path read back is start, "q", "a", "lost line", "next", so the rewrite also brought in the
  // entry whose own write had failed.
  EXPECT_EQ(get_path_to(tree, *tree.current_leaf_id)->size(), 5u);
}

TEST_F(ManagerTest, NewSessionWithoutAFileNeverWritesIntoTheOldOne) {
  auto manager = make();
  // One assistant message is enough to put the old session on disk, which gives the test a text to
  // compare later.
  ASSERT_TRUE(manager->append_entry(provider_message(Role::Assistant, "old session")));
  const fs::path old_path = manager->session_file()->path;
  const std::string old_text = testing::read_file(old_path);
  const std::string old_id = manager->session_id();
  // The sessions folder turns into a file, so no new file can be prepared.
  fs::rename(dir_.path() / "sessions", dir_.path() / "moved");
  // A plain file now has the folder's name, so nothing can be created beneath it.
  dir_.write("sessions", "not a folder");

  auto started = manager->new_session(std::string("next"));
  ASSERT_FALSE(started);
  // The error does not undo the change of session: id and name are new, and the record is absent.
  EXPECT_NE(manager->session_id(), old_id);
  EXPECT_EQ(manager->name(), "next");
  EXPECT_FALSE(manager->session_file());
  ASSERT_TRUE(manager->append_entry(provider_message(Role::User, "q")));
  ASSERT_TRUE(manager->append_entry(provider_message(Role::Assistant, "a")));
  // The old file is read at its moved place. The answer "a" would have caused a first write had a
  // record been left, so an unchanged text shows that it stayed in memory.
  EXPECT_EQ(testing::read_file(dir_.path() / "moved" / old_path.filename()), old_text);
  EXPECT_EQ(manager->current_session_info().entries.size(), 3u);
}

TEST_F(ManagerTest, AnOpenedSessionAppendsEveryEntryAtOnce) {
  const std::string header =
      R"({"type":"session","version":1,"id":"header-id","timestamp":"2024-05-01T12:30:45+00:00","cwd":"/w"})";
  const fs::path path = dir_.write("old/2024-05-01T12-30-45-000000000_aaaaaaaa.jsonl",
                                   header + "\n" + start_line());
  auto opened = open_session_file_with_entries(path);
  ASSERT_TRUE(opened);
  // The file has only a header and a start entry, so the append below cannot lean on an earlier
  // assistant message.
  EXPECT_FALSE(opened->file.has_assistant);
  auto manager = make();
  manager->load_session_tree(std::move(opened->entries), std::move(opened->file));
  EXPECT_EQ(manager->session_id(), "header-id");
  ASSERT_TRUE(manager->append_entry(provider_message(Role::User, "q")));
  // Header, start entry and "q". A loaded file counts as written, so a user message goes to disk
  // at once, unlike in a freshly prepared file.
  EXPECT_EQ(file_lines(path).size(), 3u);
  const EntryTree tree = manager->current_session_info();
  EXPECT_EQ(tree.entries.at(*tree.current_leaf_id).parent_id(), "start");
  expect_reload_equal(*manager);
}

TEST_F(ManagerTest, AnEmptyFileLoadsAndTheFirstAppendBecomesTheRoot) {
  const fs::path path = dir_.write("empty.jsonl", "");
  auto opened = open_session_file_with_entries(path);
  ASSERT_TRUE(opened);
  auto manager = make();
  manager->load_session_tree(std::move(opened->entries), std::move(opened->file));
  EntryTree tree = manager->current_session_info();
  // An empty file gives not even a start entry, the one case here in which a tree has no root to
  // hang a message under.
  EXPECT_TRUE(tree.entries.empty());
  EXPECT_FALSE(tree.current_leaf_id);
  ASSERT_TRUE(manager->append_entry(provider_message(Role::User, "q")));
  tree = manager->current_session_info();
  // The message is root and leaf at once, and has no parent.
  EXPECT_EQ(tree.root_id, *tree.current_leaf_id);
  EXPECT_FALSE(tree.entries.at(tree.root_id).parent_id());
}

TEST_F(ManagerTest, AppendUnderAMissingParentChangesNothing) {
  auto manager = make();
  const EntryTree before = manager->current_session_info();
  // The label names a parent that the tree does not hold, so the append must stop before the
  // insertion; the comparison below would show a new entry or a moved leaf.
  auto appended = manager->append_entry_under(label_entry("l", "missing"));
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error().to_string(), "Session error: Entry missing not found");
  EXPECT_EQ(manager->current_session_info(), before);
}

TEST_F(ManagerTest, SummaryModelIsReplacedAsAPair) {
  auto manager = make();
  // The expectation holds only if both are absent, as either one alone would make the condition
  // true.
  EXPECT_FALSE(manager->model() || manager->api_key());
  llm::Model model;
  model.id = "m";
  manager->set_summary_model(model, std::string("key"));
  EXPECT_EQ(manager->model()->id, "m");
  EXPECT_EQ(manager->api_key(), "key");
  // A new session replaces id, name, tree and file but leaves the pair in place; only
  // set_summary_model clears it.
  ASSERT_TRUE(manager->new_session(std::nullopt));
  EXPECT_EQ(manager->api_key(), "key");
  manager->set_summary_model(std::nullopt, std::nullopt);
  EXPECT_FALSE(manager->model() || manager->api_key());
}

}  // namespace
}  // namespace vorl::core::session
