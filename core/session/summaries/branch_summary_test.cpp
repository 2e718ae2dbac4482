// Navigation with a branch summary against a fake summary endpoint: where
// the summary entry hangs, what the rewritten file reloads into, and the
// navigation that still happens when no summary can be made.
#include "core/session/summaries/branch_summary.hpp"

#include <gtest/gtest.h>

#include "core/session/session_ops_test_support.hpp"

namespace vorl::core::session {
namespace {

using namespace ops_test;

class BranchSummaryTest : public SessionOpsTest {};

TEST_F(BranchSummaryTest, RecordsTheSummaryAtTheNewPosition) {
  struct Case {
    const char* target;
    std::vector<std::string> summarised;  // by the texts the prompt must hold
    std::vector<std::string> new_path;    // root to the summary's parent
  };
  const Case cases[] = {
      // Another branch: everything after the fork at a1 is left.
      {"x2", {"question u2", "answer a2", "question u3", "answer a3"}, {"s", "u1", "a1", "x1"}},
      // An earlier message of the same branch: the ancestor is the target.
      {"u3", {"answer a3"}, {"s", "u1", "a1", "u2", "a2"}},
      // The target's parent is the root: the navigation leaves no leaf, and
      // the summary hangs under the root rather than becoming a second one.
      {"u1", {"answer a1", "question u2", "answer a3"}, {"s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto manager = manager_with(two_branches());
    server_.enqueue(summary_reply("Left branch summary."));
    auto done = navigate_with_summary(*manager, c.target, true, base::CancelToken());
    ASSERT_TRUE(done) << done.error().to_string();
    EXPECT_FALSE(done->summary_error);
    ASSERT_TRUE(done->summary);
    const BranchSummaryEntry& entry = done->summary->entry;
    EXPECT_EQ(done->summary->summary, "Left branch summary.");
    EXPECT_EQ(entry.summary, "Left branch summary.");
    EXPECT_EQ(entry.from_id, "a3");
    EXPECT_EQ(entry.parent_id, c.new_path.back());

    const std::string body = server_.requests().back().body;
    for (const std::string& text : c.summarised) EXPECT_NE(body.find(text), std::string::npos) << text;
    EXPECT_EQ(body.find("question u1"), std::string::npos) << "the shared part is not summarised";

    std::vector<std::string> expected_path = c.new_path;
    expected_path.push_back(entry.id);
    EXPECT_EQ(path_ids(manager->current_session_info()), expected_path);
    const EntryTree reloaded = reload(*manager);
    expect_one_connected_tree(reloaded);
    EXPECT_EQ(path_ids(reloaded), expected_path);
    EXPECT_EQ(reloaded.entries.at(entry.id), SessionEntry(entry));
    // Every branch stays in the file, the one left included.
    for (const SessionEntry& stored : two_branches())
      EXPECT_TRUE(reloaded.entries.contains(stored.id())) << stored.id();
  }
}

TEST_F(BranchSummaryTest, NavigatesWithoutSummaryWhenNoneCanBeMade) {
  struct Case {
    const char* name;
    std::optional<testing::Reply> reply;  // none: no request may be made
    bool summarize = true;
    bool with_model = true;
    bool reports_error = false;
  };
  const Case cases[] = {
      {"status 500", testing::Reply::text(500, R"({"error":"down"})", "application/json"), true,
       true, true},
      {"no summary text", testing::Reply::text(200, R"({"content":[]})", "application/json"), true,
       true, true},
      {"no model", std::nullopt, true, false},
      {"summary not asked for", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto manager = manager_with(two_branches());
    if (!c.with_model) manager->set_summary_model(std::nullopt, std::nullopt);
    const std::string bytes = file_bytes(*manager);
    const std::size_t asked = server_.requests().size();
    if (c.reply) server_.enqueue(*c.reply);
    auto done = navigate_with_summary(*manager, "x2", c.summarize, base::CancelToken());
    ASSERT_TRUE(done) << done.error().to_string();
    EXPECT_FALSE(done->summary);
    EXPECT_EQ(done->summary_error.has_value(), c.reports_error);
    if (done->summary_error) {
      EXPECT_EQ(done->summary_error->kind(), CoreErrorKind::Network);
    }
    EXPECT_EQ(server_.requests().size(), asked + (c.reply ? 1 : 0));
    const EntryTree tree = manager->current_session_info();
    EXPECT_EQ(tree.current_leaf_id, "x1") << "the navigation took place";
    for (const auto& [id, entry] : tree.entries) EXPECT_FALSE(entry.get_if<BranchSummaryEntry>()) << id;
    EXPECT_EQ(file_bytes(*manager), bytes);
  }
}

TEST_F(BranchSummaryTest, AFailedNavigationChangesNothing) {
  auto manager = manager_with(two_branches());
  const EntryTree before = manager->current_session_info();
  auto done = navigate_with_summary(*manager, "missing", true, base::CancelToken());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().to_string(), "Session error: Entry missing not found");
  EXPECT_EQ(manager->current_session_info(), before);
  EXPECT_TRUE(server_.requests().empty()) << "nothing to summarise towards a missing target";
}

}  // namespace
}  // namespace vorl::core::session
