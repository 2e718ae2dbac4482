// The export of the open session's current branch, as headless chromium
// shows the page, and the errors that write nothing.
#include "core/session/export/session_export.hpp"

#include <gtest/gtest.h>

#include "core/session/summaries/branch_entries.hpp"
#include "core/session/export/export_browser_test_support.hpp"
#include "core/session/session_ops_test_support.hpp"

namespace vorl::core::session {
namespace {

using namespace ops_test;

// Runs export_session_to_file on a manager without a leaf, which must fail and leave no file, and
// on one with two branches, whose page is opened in a browser. The second test rebuilds the
// expected rows from the manager's own tree, so page and tree are compared through two separate
// copies of the branch.
TEST_F(SessionOpsTest, ExportWithoutLeafWritesNothing) {
  auto manager = fresh_manager();
  const auto page = dir_.path() / "none.html";
  auto exported = export_session_to_file(*manager, page);
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error().to_string(), "Session error: No current leaf");
  EXPECT_FALSE(std::filesystem::exists(page));
}

using export_browser::ExportPageInBrowserTest;

TEST_F(ExportPageInBrowserTest, ShowsEveryMessageOfTheCurrentBranch) {
  SessionOps ops;
  auto manager = ops.manager_with(two_branches());
  const auto page = dir_.path() / "branch.html";
  auto exported = export_session_to_file(*manager, page);
  ASSERT_TRUE(exported) << exported.error().to_string();

  const EntryTree tree = manager->current_session_info();
  // The leaf can be dereferenced because the export above has succeeded, and without a leaf it
  // would have failed.
  auto branch = copy_path_entries(tree, *tree.current_leaf_id);
  ASSERT_TRUE(branch);
  const auto expected = export_messages_from_path(*branch);
  ASSERT_EQ(expected.size(), 6u);  // u1 … a3; the start entry has no row
  const nlohmann::json shown = show(page);
  ASSERT_TRUE(shown.is_object()) << shown.dump();
  EXPECT_EQ(shown["problems"], nlohmann::json::array()) << shown["problems"].dump(2);
  EXPECT_EQ(shown["sessionId"], manager->session_id());
  EXPECT_EQ(shown["messageCount"], "6");
  expect_rows_shown(shown, expected);
  // The whole report is searched, not just the rows, so text of the other branch would be noticed
  // in whichever field it turned up.
  EXPECT_EQ(shown.dump().find("side question x1"), std::string::npos) << "another branch";
}

}  // namespace
}  // namespace vorl::core::session
