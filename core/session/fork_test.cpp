// Forks of a stored session of two branches: what the new file holds, how
// the manager continues, and that a failed fork changes nothing.
#include "core/session/fork.hpp"

#include <gtest/gtest.h>

#include "core/session/session_ops_test_support.hpp"

namespace vorl::core::session {
namespace {

using ops_test::SessionOpsTest;

// Checks forking against a stored session whose tree splits into two branches. Each test builds a
// manager over that session, forks it, then compares the forked file, read back from disk, with
// the manager's own view. The fork switches the manager over in place, so whatever is needed from
// the old session is saved before the call. fork_session copies the path up to the named entry,
// while fork_and_truncate stops at that entry's parent and trims the tree in memory as well.
std::vector<std::string> ids_of(const std::vector<SessionEntry>& entries) {
  std::vector<std::string> ids;
  for (const SessionEntry& entry : entries) ids.push_back(entry.id());
  return ids;
}

using ForkTest = SessionOpsTest;

TEST_F(ForkTest, ForkCopiesThePathAndContinuesInTheNewFile) {
  auto manager = manager_with(ops_test::two_branches());
  // Taken before the fork, since afterwards the manager reports the new session's id and file.
  const std::string old_id = manager->session_id();
  const std::string old_bytes = file_bytes(*manager);
  const EntryTree before = manager->current_session_info();

  auto forked = fork_session(*manager, "a3", "/work/fork");
  ASSERT_TRUE(forked) << forked.error().to_string();
  auto contents = read_session_file(*forked);
  ASSERT_TRUE(contents && contents->header);
  EXPECT_EQ(contents->header->parent_session, old_id);
  EXPECT_EQ(contents->header->cwd, "/work/fork");
  EXPECT_EQ(manager->session_id(), contents->header->id);
  EXPECT_EQ(manager->cwd(), "/work/fork");
  EXPECT_FALSE(forked->filename().string().contains(contents->header->id.substr(0, 8)))
      << "the header id is drawn apart from the file name's";
  // The path runs from the root to a3, in file order; entries off that path are not written.
  EXPECT_EQ(ids_of(contents->entries), (std::vector<std::string>{"s", "u1", "a1", "u2", "a2", "u3", "a3"}));
  EXPECT_EQ(manager->current_session_info(), before) << "the side branch stays in memory";
  EXPECT_EQ(file_bytes(*manager), testing::read_file(*forked));
  EXPECT_EQ(testing::read_file(dir_.path() / "stored.jsonl"), old_bytes);

  // The next entry is one more line of the new file; a second fork chains.
  ASSERT_TRUE(manager->append_entry(llm::Message{}));
  // Seven copied entries plus the appended one.
  EXPECT_EQ(read_session_file(*forked)->entries.size(), 8U);
  // The second fork's parent is the first fork's id, not that of the session stored at the start.
  auto second = fork_session(*manager, *manager->current_session_info().current_leaf_id, "/work/fork");
  ASSERT_TRUE(second);
  EXPECT_EQ(read_session_file(*second)->header->parent_session, contents->header->id);
}

TEST_F(ForkTest, ForkAtTrimsToTheParentOfTheEntry) {
  struct Case {
    const char* entry;
    std::vector<std::string> kept;
    std::optional<std::string> leaf;
  };
  // Forking at u3 keeps everything up to its parent a2, which becomes the leaf. At u1 only s
  // remains and there is no current leaf. The root s has no parent, yet it is still kept, with the
  // same result.
  const std::vector<Case> cases = {
      {"u3", {"s", "u1", "a1", "u2", "a2"}, "a2"},
      {"u1", {"s"}, std::nullopt},
      {"s", {"s"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new manager for each case, because a fork leaves the last one trimmed.
    auto manager = manager_with(ops_test::two_branches());
    auto forked = fork_and_truncate(*manager, c.entry, "/work");
    ASSERT_TRUE(forked) << c.entry;
    EXPECT_EQ(ids_of(read_session_file(*forked)->entries), c.kept) << c.entry;
    const EntryTree tree = manager->current_session_info();
    EXPECT_EQ(tree.entries.size(), c.kept.size()) << c.entry;
    EXPECT_EQ(tree.current_leaf_id, c.leaf) << c.entry;
  }
}

TEST_F(ForkTest, AFailedForkChangesNothing) {
  auto manager = manager_with(ops_test::two_branches());
  const EntryTree tree = manager->current_session_info();
  const std::string id = manager->session_id();
  const auto file = manager->session_file();

  // An unknown id is refused with the same message by both kinds of fork.
  EXPECT_EQ(fork_and_truncate(*manager, "nope", "/work").error().to_string(), "Session error: Entry nope not found");
  EXPECT_EQ(fork_session(*manager, "nope", "/work").error().to_string(), "Session error: Entry nope not found");

  // A file where the sessions folder should be: no new file can be made,
  // whoever runs the test.
  std::filesystem::remove_all(dir_.path() / "sessions");
  dir_.write("sessions", "not a folder");
  // u3 exists, so this failure comes from making the file and not from the lookup.
  auto refused = fork_and_truncate(*manager, "u3", "/work");
  ASSERT_FALSE(refused);
  // Only the prefix is compared, as the rest of the text depends on the system.
  EXPECT_TRUE(refused.error().to_string().starts_with("IO error: ")) << refused.error().to_string();
  EXPECT_EQ(manager->current_session_info(), tree);
  EXPECT_EQ(manager->session_id(), id);
  EXPECT_EQ(manager->session_file(), file);
}

}  // namespace
}  // namespace vorl::core::session
