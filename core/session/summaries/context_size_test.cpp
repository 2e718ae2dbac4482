// The context size of the open session: the exact counts of the current path
// only, never of the side branch, and 0 where there is no path to count.
#include "core/session/summaries/context_size.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "core/session/session_ops_test_support.hpp"
#include "core/session/summaries/compaction.hpp"
#include "core/session/token_count.hpp"
#include "core/tokens/tokenizer.hpp"

namespace vorl::core::session {
namespace {

using namespace ops_test;

class ContextSizeTest : public SessionOpsTest {};

TEST_F(ContextSizeTest, CountsTheCurrentPathOnly) {
  auto manager = manager_with(two_branches());
  const EntryTree tree = manager->current_session_info();
  std::uint64_t expected = 0;
  for (const std::string& id : path_ids(tree)) expected += estimate_message_tokens(tree.entries.at(id));
  EXPECT_GT(expected, 0U);
  EXPECT_EQ(estimate_current_tokens(*manager), expected);

  auto side = manager->navigate_to("x2");  // the leaf becomes x1
  ASSERT_TRUE(side);
  const EntryTree after = manager->current_session_info();
  std::uint64_t side_total = 0;
  for (const std::string& id : path_ids(after)) side_total += estimate_message_tokens(after.entries.at(id));
  EXPECT_EQ(estimate_current_tokens(*manager), side_total);
}

// Each entry's count is kept once counted; a path that grows, moves to
// another branch or has an entry replaced under the same id is still
// counted as a fresh copy of its tree counts it.
TEST_F(ContextSizeTest, KeptCountsFollowTheTree) {
  auto manager = manager_with(two_branches());
  const auto fresh_count = [&] {
    const EntryTree tree = manager->current_session_info();  // a copy keeps no counts
    std::uint64_t total = 0;
    for (const std::string& id : path_ids(tree)) total += estimate_message_tokens(tree.entries.at(id));
    return total;
  };
  const std::uint64_t first = estimate_current_tokens(*manager);
  EXPECT_EQ(first, fresh_count());
  EXPECT_EQ(estimate_current_tokens(*manager), first);

  llm::Message added;
  added.role = llm::Role::User;
  added.content = {llm::ContentBlock::Text{"one more question, a little longer", std::nullopt}};
  ASSERT_TRUE(manager->append_entry(added));
  EXPECT_EQ(estimate_current_tokens(*manager), first + tokens::count_tokens("one more question, a little longer"));

  ASSERT_TRUE(manager->navigate_to("x2"));  // the side branch, leaf x1
  EXPECT_EQ(estimate_current_tokens(*manager), fresh_count());

  {
    auto open = manager->write();
    (void)add_entry_as_leaf(open->tree, user_entry("x1", "a1", 21, "the side question, asked again in other words"));
  }
  EXPECT_EQ(estimate_current_tokens(*manager), fresh_count());
  EXPECT_NE(estimate_current_tokens(*manager), first);
}

TEST_F(ContextSizeTest, NothingToCountIsZero) {
  EXPECT_EQ(estimate_current_tokens(*fresh_manager()), 0U);  // no leaf yet
  auto manager = manager_with(two_branches());
  {
    auto open = manager->write();
    set_entry_parent_id(*open->tree.entries.change("u2"), "gone");
  }
  EXPECT_EQ(estimate_current_tokens(*manager), 0U);  // the path breaks off
}

// A damaged file may make the parents a loop: each entry of the path up to
// where the loop closes counts once, as the path walk cuts it.
TEST_F(ContextSizeTest, LoopOfParentsCountsEachEntryOnce) {
  auto manager = manager_with(two_branches());
  {
    auto open = manager->write();
    set_entry_parent_id(*open->tree.entries.change("s"), "a3");
  }
  const EntryTree tree = manager->current_session_info();
  std::uint64_t expected = 0;
  for (const std::string& id : path_ids(tree)) expected += estimate_message_tokens(tree.entries.at(id));
  EXPECT_EQ(path_ids(tree).size(), 7U);
  EXPECT_EQ(estimate_current_tokens(*manager), expected);
}

// A count leaves each entry of the counted paths keeping its path's total.
// Whatever changes the tree after that, the count is still what a fresh copy
// of the tree, which keeps no totals, gives.
TEST_F(ContextSizeTest, KeptPathTotalsFollowEachChangeOfTheTree) {
  using Change = std::function<void(SessionManager&)>;
  const auto in_tree = [](std::function<void(EntryTree&)> change) -> Change {
    return [change](SessionManager& manager) { change(manager.write()->tree); };
  };
  const auto user = [](const char* text) { return agent::AgentMessage(agent::UserMessageData{{text_block(text)}, {}}); };
  const auto count_without_totals = [&](const SessionManager& manager) {
    const EntryTree tree = manager.current_session_info();
    std::uint64_t total = 0;
    for (const std::string& id : path_ids(tree)) total += estimate_message_tokens(tree.entries.at(id));
    return total;
  };
  struct Case {
    const char* name;
    Change change;
  };
  const Case cases[] = {
      {"an entry appended under the leaf",
       [](SessionManager& m) {
         llm::Message added;
         added.role = llm::Role::User;
         added.content = {llm::ContentBlock::Text{"one more question, a little longer", std::nullopt}};
         ASSERT_TRUE(m.append_entry(added));
       }},
      {"a branch summary appended under the leaf",
       [](SessionManager& m) {
         ASSERT_TRUE(m.append_entry_under(branch_summary_entry("b", "a3", "what the side branch tried", 70)));
       }},
      {"the leaf moved to the side branch", in_tree([](EntryTree& t) { t.current_leaf_id = "x2"; })},
      {"an entry of the path replaced under its id",
       in_tree([](EntryTree& t) {
         t.entries.insert_or_assign("u2", user_entry("u2", "a1", 30, "question u2, asked again at much greater length"));
       })},
      {"an entry of the path changed in place",
       in_tree([&](EntryTree& t) {
         t.entries.change("u2")->get_if<MessageEntry>()->message = user("question u2, changed where it stands");
       })},
      {"an entry of the path hung under the side branch",
       in_tree([](EntryTree& t) { set_entry_parent_id(*t.entries.change("u3"), "x1"); })},
      {"the start of the path compacted",
       in_tree([](EntryTree& t) {
         const std::vector<SessionEntry> start = {t.entries.at("s"), t.entries.at("u1"), t.entries.at("a1")};
         CompactionEntry summary;
         summary.id = "c";
         summary.summary = "The user asked two questions about the parser.";
         (void)place_compaction_entry(t, start, summary);
       })},
      {"an entry of the path removed", in_tree([](EntryTree& t) { EXPECT_EQ(t.entries.erase("u2"), 1U); })},
      {"an entry of the path removed, counted, and put back",
       [&](SessionManager& m) {
         const SessionEntry gone = m.read()->tree.entries.at("u2");
         EXPECT_EQ(m.write()->tree.entries.erase("u2"), 1U);
         EXPECT_EQ(estimate_current_tokens(m), 0U);
         EXPECT_TRUE(m.write()->tree.entries.emplace("u2", gone));
       }},
      {"the parents made a loop", in_tree([](EntryTree& t) { set_entry_parent_id(*t.entries.change("u2"), "a3"); })},
  };
  for (const Case& c : cases) {
    auto manager = manager_with(two_branches());
    for (const char* leaf : {"x2", "a3"}) {  // both branches keep their totals
      manager->write()->tree.current_leaf_id = leaf;
      EXPECT_EQ(estimate_current_tokens(*manager), count_without_totals(*manager)) << c.name;
    }
    c.change(*manager);
    EXPECT_EQ(estimate_current_tokens(*manager), count_without_totals(*manager)) << c.name;
    EXPECT_EQ(estimate_current_tokens(*manager), count_without_totals(*manager)) << c.name << ", again";
  }
}

}  // namespace
}  // namespace vorl::core::session
