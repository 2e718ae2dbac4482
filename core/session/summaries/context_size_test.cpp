// The context size of the open session: the exact counts of the current path
// only, never of the side branch, and 0 where there is no path to count.
#include "core/session/summaries/context_size.hpp"

#include <gtest/gtest.h>

#include "core/session/session_ops_test_support.hpp"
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
    set_entry_parent_id(*get_entry(open->tree.entries, "u2"), "gone");
  }
  EXPECT_EQ(estimate_current_tokens(*manager), 0U);  // the path breaks off
}

// A damaged file may make the parents a loop: each entry of the path up to
// where the loop closes counts once, as the path walk cuts it.
TEST_F(ContextSizeTest, LoopOfParentsCountsEachEntryOnce) {
  auto manager = manager_with(two_branches());
  {
    auto open = manager->write();
    set_entry_parent_id(*get_entry(open->tree.entries, "s"), "a3");
  }
  const EntryTree tree = manager->current_session_info();
  std::uint64_t expected = 0;
  for (const std::string& id : path_ids(tree)) expected += estimate_message_tokens(tree.entries.at(id));
  EXPECT_EQ(path_ids(tree).size(), 7U);
  EXPECT_EQ(estimate_current_tokens(*manager), expected);
}

}  // namespace
}  // namespace vorl::core::session
