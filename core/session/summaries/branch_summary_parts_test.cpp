// The branch being left, found over the two paths; the summary request with
// the branch prompt; the entry recording it.
#include "core/session/summaries/branch_summary_parts.hpp"

#include <gtest/gtest.h>

#include "core/session/summaries/summary_test_entries.hpp"
#include "testing/fake_http_server.hpp"

namespace vorl::core::session {
namespace {

using namespace test_entries;
using Ids = std::vector<std::string>;


// Checks the pieces of a branch summary without a session manager: the split of two paths on plain
// entry lists, the request against a local fake HTTP server, and the finished entry field by
// field. The server answers with replies queued beforehand, so each reply has to be enqueued
// before the request that consumes it.
TEST(BranchSummaryPartsTest, BranchBeingLeftStartsAfterTheCommonAncestor) {
  // root - u1 - a1 - u2 - a2 (current leaf), with a fork u1 - x1 - x2.
  const std::vector<SessionEntry> leaf_path = {label("root"), user("u1", "q"), assistant("a1", "r"),
                                               user("u2", "q2"), assistant("a2", "r2")};
  struct Case {
    const char* name;
    Ids target_path;
    Ids entries;
    std::optional<std::string> ancestor;
  };
  // The paths are compared by id alone. In the second case the target u2 is itself the deepest
  // shared entry, so only a2 after it is left; in the last nothing matches and the ancestor stays
  // unset.
  const Case cases[] = {
      {"target on another branch", {"root", "u1", "x1", "x2"}, {"a1", "u2", "a2"}, "u1"},
      {"target earlier on the same branch", {"root", "u1", "a1", "u2"}, {"a2"}, "u2"},
      {"target is the leaf", ids_of(leaf_path), {}, "a2"},
      {"no shared entry", {"elsewhere"}, ids_of(leaf_path), std::nullopt},
  };
  for (const Case& c : cases) {
    const BranchToLeave branch = branch_being_left(leaf_path, c.target_path);
    EXPECT_EQ(ids_of(branch.entries), c.entries) << c.name;
    EXPECT_EQ(branch.common_ancestor, c.ancestor) << c.name;
  }
}

TEST(BranchSummaryPartsTest, RequestSendsTheBranchPromptAndFailsOnAnErrorStatus) {
  testing::FakeHttpServer server;
  llm::Model model;
  model.id = "m";
  model.api = llm::Api::AnthropicCompatMessages;
  // Pointing the model at the fake server keeps the request on the local machine.
  model.base_url = server.url();
  const std::vector<SessionEntry> entries = {user("u", "try plan B")};

  server.enqueue(testing::Reply::text(200, R"({"content":[{"text":"Tried plan B."}]})", "application/json"));
  auto summary = request_branch_summary(model, "k", entries, base::CancelToken());
  ASSERT_TRUE(summary) << summary.error().to_string();
  EXPECT_EQ(*summary, "Tried plan B.");
  const std::string body = server.requests().back().body;
  // The body is raw JSON, so a line break of the prompt appears in it as a backslash and an n,
  // written "\\n" in this literal.
  EXPECT_NE(body.find("navigating away from.\\n\\n## Conversation:\\nUser: try plan B\\n\\n"),
            std::string::npos)
      << body;

  // The body has the same shape as a good reply, so only the status 500 can make the request fail.
  server.enqueue(testing::Reply::text(500, R"({"content":[{"text":"error page"}]})", "application/json"));
  EXPECT_FALSE(request_branch_summary(model, "k", entries, base::CancelToken()));
}

TEST(BranchSummaryPartsTest, EntryRecordsTheSummaryUnchanged) {
  const BranchSummaryEntry entry = make_branch_summary_entry(" as returned\n", "parent", "old-leaf");
  // The text form of a UUID has 32 hex digits and 4 hyphens, 36 characters.
  EXPECT_EQ(entry.id.size(), 36u);
  EXPECT_EQ(entry.parent_id, "parent");
  // The leading space and the trailing line break would be lost if the text were trimmed.
  EXPECT_EQ(entry.summary, " as returned\n");
  EXPECT_EQ(entry.from_id, "old-leaf");
  EXPECT_FALSE(entry.details || entry.from_hook);
  // A second call must give another id, or two summaries in one tree would collide.
  EXPECT_NE(make_branch_summary_entry("s", std::nullopt, "x").id, entry.id);
}

}  // namespace
}  // namespace vorl::core::session
