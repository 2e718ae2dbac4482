// The context size of the open session: the exact counts of the current path
// only, never of the side branch, and 0 where there is no path to count.
#include "core/session/summaries/context_size.hpp"

#include <gtest/gtest.h>

#include "core/session/session_ops_test_support.hpp"
#include "core/session/token_count.hpp"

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

TEST_F(ContextSizeTest, NothingToCountIsZero) {
  EXPECT_EQ(estimate_current_tokens(*fresh_manager()), 0U);  // no leaf yet
}

}  // namespace
}  // namespace vorl::core::session
