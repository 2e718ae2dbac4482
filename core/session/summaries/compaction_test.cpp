// Compaction of the open session against a fake summary endpoint: what is
// kept, what replaces the rest (in memory and in the reloaded file), the
// user's settings, and failed requests or file rewrites that must leave
// everything alone.
#include "core/session/summaries/compaction.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "base/files_seam_for_tests.hpp"
#include "core/session/session_ops_test_support.hpp"
#include "testing/log_capture.hpp"

namespace vorl::core::session {
namespace {

using namespace ops_test;

// Runs compact() on sessions built from helper entries, with canned replies queued on server_, and
// checks the outcome in the returned CompactionResult, in the tree the manager holds and in the
// tree reloaded from its file. A reply has to be queued before the call that asks for it. Requests
// add up over a whole test, so some checks look at the last one or compare with a count taken
// earlier. kReply has both parts of a reply: the text above the --- line becomes the summary, the
// text below it the long-term memory.
constexpr std::string_view kReply = "Short summary.\n---\n## Facts\n- likes tabs";

// The other settings keep their defaults, so a test using this varies only how much of the recent
// path stays.
config::CompactionSettings keep(std::uint64_t tokens) {
  config::CompactionSettings settings;
  settings.keep_recent_tokens = tokens;
  return settings;
}

class CompactionTest : public SessionOpsTest {};

TEST_F(CompactionTest, KeepsTheRecentPartAndPutsTheSummaryInItsPlace) {
  // The side branch x1 forks from a summarised entry: it is kept, in memory
  // or (after a navigation trimmed memory) only in the file.
  for (const bool side_in_memory : {true, false}) {
    SCOPED_TRACE(side_in_memory ? "side branch in memory" : "side branch only in the file");
    // The current path is s, u1, a1, u2, a2, u3, a3; x1 hangs under a1, off that path.
    auto manager = manager_with(two_branches());
    if (!side_in_memory) {
      // Erasing here touches memory only: the file still has x1 and x2, and the rewrite has to
      // carry them over from there. The block ends the write access before compact() uses the same
      // manager.
      auto open = manager->write();
      open->tree.entries.erase("x1");
      open->tree.entries.erase("x2");
    }
    server_.enqueue(summary_reply(std::string(kReply)));
    // 25 tokens reach back to a2; the cut moves on to the user message u2.
    auto result = compact(*manager, true, keep(25), base::CancelToken());
    // Two layers are checked: the outer one says that nothing failed, the inner one that a
    // compaction was made at all.
    ASSERT_TRUE(result) << result.error().to_string();
    ASSERT_TRUE(*result);
    const CompactionResult& done = **result;
    EXPECT_EQ(done.summary, "Short summary.");
    EXPECT_EQ(done.long_term_memory, "## Facts\n- likes tabs");
    // These are s, u1 and a1, the path before u2. The side branch is not part of the count.
    EXPECT_EQ(done.entries_removed, 3u);
    EXPECT_EQ(done.tokens_before, 50u + 6 * 10);  // the start entry counts 50
    // The summary message comes first, followed by u2, a2, u3 and a3.
    ASSERT_EQ(done.messages.size(), 5u);
    EXPECT_EQ(done.messages.front().content.at(0).get_if<llm::ContentBlock::Text>()->text,
              "[Context Compacted - 110 tokens before]\nShort summary.");
    // The agent continues from these messages, so they must equal what loading the rewritten file
    // would give.
    EXPECT_EQ(done.messages, reloaded_context(*manager));

    const std::string body = server_.requests().back().body;
    EXPECT_NE(body.find("question u1"), std::string::npos);
    EXPECT_EQ(body.find("question u2"), std::string::npos) << "kept entries are not summarised";

    const EntryTree tree = manager->current_session_info();
    // A reference into result, which outlives its uses in this pass of the loop.
    const std::string& c = done.compaction_entry_id;
    EXPECT_EQ(tree.root_id, c);
    // The new entry takes the place of the removed start: it is the root, and u2 now hangs under
    // it.
    EXPECT_EQ(path_ids(tree), (std::vector<std::string>{c, "u2", "a2", "u3", "a3"}));
    for (const char* gone : {"s", "u1", "a1"}) EXPECT_FALSE(tree.entries.contains(gone)) << gone;
    const auto* entry = tree.entries.at(c).get_if<CompactionEntry>();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->first_kept_entry_id, "u2");
    EXPECT_EQ(entry->tokens_before, 110u);

    const EntryTree reloaded = reload(*manager);
    expect_one_connected_tree(reloaded);
    EXPECT_EQ(reloaded.root_id, c);
    EXPECT_EQ(reloaded.current_leaf_id, "a3");
    EXPECT_EQ(reloaded.entries.at(c), tree.entries.at(c));
    // The old parent a1 is gone from the file, so x1 has to be hung under the compaction entry or
    // the side branch would lose its link to the root.
    EXPECT_EQ(reloaded.entries.at("x1").parent_id(), c);
    EXPECT_TRUE(reloaded.entries.contains("x2"));
    for (const char* gone : {"s", "u1", "a1"}) EXPECT_FALSE(reloaded.entries.contains(gone)) << gone;
  }
}

TEST_F(CompactionTest, TheAgentGoesOnFromTheContextALoadGives) {
  // A branch summary b (50 tokens, as every other entry) among the kept
  // entries: a2 → b → u3.
  std::vector<SessionEntry> entries = two_branches();
  // Position 7 holds u3, so the insertion moves u3 to position 8, where the next line hangs it
  // under b. Without that second step b would be a side branch and not on the current path.
  entries.insert(entries.begin() + 7, branch_summary_entry("b", "a2", ten_tokens("the left branch"), 45));
  set_entry_parent_id(entries.at(8), "b");
  auto manager = manager_with(entries);
  server_.enqueue(summary_reply(std::string(kReply)));
  // Counting back, a3 and u3 give 20 tokens and b makes it 70, so the 25 are reached at b; the
  // kept part still starts earlier, at the user message u2. The total before is 110 + 50 = 160.
  auto result = compact(*manager, true, keep(25), base::CancelToken());
  ASSERT_TRUE(result && *result);
  std::vector<std::string> texts;
  for (const llm::Message& message : (*result)->messages)
    texts.push_back(message.content.at(0).get_if<llm::ContentBlock::Text>()->text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "[Context Compacted - 160 tokens before]\nShort summary.", ten_tokens("question u2"),
                       ten_tokens("answer a2"), "[Branch Summary]\n" + ten_tokens("the left branch"),
                       ten_tokens("question u3"), ten_tokens("answer a3")}));
  EXPECT_EQ((*result)->messages, reloaded_context(*manager));
}

TEST_F(CompactionTest, AFailedSummaryRequestOrFileRewriteChangesNothing) {
  struct Case {
    const char* name;
    testing::Reply reply;
    // The default fits the three cases where the request itself fails; the rename case overrides
    // it, since there the summary arrives and only the file write fails.
    CoreErrorKind kind = CoreErrorKind::Network;
    bool rename_fails = false;
  };
  testing::Reply dropped;
  dropped.action = testing::ReplyAction::CloseAtOnce;
  const Case cases[] = {
      {"status 500", testing::Reply::text(500, R"({"error":"down"})", "application/json")},
      {"no summary text", testing::Reply::text(200, R"({"content":[]})", "application/json")},
      {"connection dropped", dropped},
      {"the file rewrite fails", summary_reply(std::string(kReply)), CoreErrorKind::Io, true},
  };
  for (const Case& c : cases) {
    auto manager = manager_with(two_branches());
    // Tree, file record and raw bytes are all taken before the first attempt, so a change in just
    // one of them is noticed.
    const EntryTree before = manager->current_session_info();
    const std::optional<SessionFile> record = manager->session_file();
    const std::string bytes = file_bytes(*manager);
    // Both passes use the same manager and the same snapshots: the automatic attempt starts from
    // whatever the forced one left behind.
    for (const bool force : {true, false}) {
      server_.enqueue(c.reply);
      config::CompactionSettings settings = keep(25);
      settings.threshold = 0.0F;  // automatic compaction wants to run too
      // Optional, so that renames fail only in the case that wants it, and so that reset() can end
      // the failure right after the call, before the later append and reload use the files.
      std::optional<base::files_seam::ScopedCalls> failing;
      if (c.rename_fails) failing.emplace(base::files_seam::renames_failing());
      auto result = compact(*manager, force, settings, base::CancelToken());
      failing.reset();
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().kind(), c.kind) << c.name;
      EXPECT_EQ(manager->current_session_info(), before) << c.name;
      EXPECT_EQ(manager->session_file(), record) << c.name;
      EXPECT_EQ(file_bytes(*manager), bytes) << c.name;
    }
    // The next entry is one more line: every old one stays.
    ASSERT_TRUE(manager->append_entry(provider_message(llm::Role::User, "next"))) << c.name;
    EXPECT_TRUE(file_bytes(*manager).starts_with(bytes)) << c.name;
    // Reloading gives the old entries plus the appended one, which shows that the failed attempts
    // left a file that can still be read and extended.
    EXPECT_EQ(reload(*manager).entries.size(), before.entries.size() + 1) << c.name;
  }
}

TEST_F(CompactionTest, WithoutASummaryModelItFailsAndChangesNothing) {
  // Neither, only the key, only the model: both are needed, so each of the three must end in the
  // same error.
  const std::pair<std::optional<llm::Model>, std::optional<std::string>> missing[] = {
      {std::nullopt, std::nullopt}, {std::nullopt, std::string("sk-test")}, {model(), std::nullopt}};
  for (const auto& [summary_model, key] : missing) {
    auto manager = manager_with(two_branches());
    manager->set_summary_model(summary_model, key);
    const EntryTree before = manager->current_session_info();
    const std::string bytes = file_bytes(*manager);
    auto result = compact(*manager, true, keep(25), base::CancelToken());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().detail(), "No model configured for compaction");
    EXPECT_EQ(manager->current_session_info(), before);
    EXPECT_EQ(file_bytes(*manager), bytes);
  }
  // Checked once after the loop: in none of the three cases may the server have been contacted.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CompactionTest, AutomaticCompactionFollowsTheUserSettings) {
  // The branch estimates at 110 tokens; the window is 100 tokens.
  struct Case {
    const char* name;
    bool enabled;
    float threshold;
    bool compacts;
  };
  // With a window of 100 the limits are 0.5 * 100 = 50, which 110 tokens exceed, and 1.2 * 100 =
  // 120, which they do not. A fixed 80% would have compacted in the second case as well.
  const Case cases[] = {
      {"above the user's threshold", true, 0.5F, true},
      {"below the user's threshold, above the fixed 80%", true, 1.2F, false},
      {"switched off", false, 0.5F, false},
  };
  for (const Case& c : cases) {
    auto manager = manager_with(two_branches());
    llm::Model small = model();
    small.context_window = 100;
    manager->set_summary_model(small, std::string("sk-test"));
    // Taken anew for each case, because the server is shared by the loop and still counts the
    // requests of earlier cases.
    const std::size_t asked = server_.requests().size();
    server_.enqueue(summary_reply(std::string(kReply)));
    config::CompactionSettings settings;
    settings.enabled = c.enabled;
    settings.threshold = c.threshold;
    auto result = compact(*manager, false, settings, base::CancelToken());
    ASSERT_TRUE(result) << c.name;
    // Declining is a success with an empty value, not an error, so the outer check above holds for
    // all three cases.
    EXPECT_EQ(result->has_value(), c.compacts) << c.name;
    EXPECT_EQ(server_.requests().size(), asked + (c.compacts ? 1 : 0)) << c.name;
    // The default keep of 20000 tokens keeps everything back to u3.
    if (c.compacts) {
      // Removed are s, u1, a1, u2 and a2. The whole path is far below 20000 tokens, yet the kept
      // part begins at the last user message and not at the root.
      EXPECT_EQ((*result)->entries_removed, 5u) << c.name;
    }
  }
}

// A tool result of `tokens` tokens by the quick estimate.
SessionEntry large_tool_result(const std::string& id, const std::string& parent_id, int time,
                               std::size_t tokens) {
  // The text has four characters per token, so 30000 tokens become 120000 characters.
  return MessageEntry{id, parent_id, at(time),
                      agent::ToolResultMessageData{"call-" + id, "read",
                                                   {text_block(std::string(tokens * 4, 'x'))},
                                                   false, at(time)}};
}

TEST_F(CompactionTest, RunsAfterLargeToolResultsAskForNoSummaryThatSavesNothing) {
  // Ten results of 30000 tokens after u2 keep the context far above the
  // threshold (80000 of 100000) however much before u2 is summarised.
  std::vector<SessionEntry> entries = {
      CustomEntry{"s", std::nullopt, at(0), "session_start", {}, {}, {}},
      user_entry("u1", "s", 10, ten_tokens("question u1")),
      assistant_entry("a1", "u1", 20, {text_block(ten_tokens("answer a1"))}),
      user_entry("u2", "a1", 30, ten_tokens("read the logs")),
  };
  std::string parent_id = "u2";
  // Each result hangs under the one before, giving the single chain u2, t0 to t9. All of them come
  // after the last user message, so a cut at a user message cannot fall between them.
  for (int i = 0; i < 10; ++i) {
    const std::string id = "t" + std::to_string(i);
    entries.push_back(large_tool_result(id, parent_id, 40 + i, 30000));
    parent_id = id;
  }
  auto manager = manager_with(entries);
  // Set up before the first run, so that a skip in any of the five is captured.
  vorl::testing::LogCapture log({"vorl_ai_core::session::compaction"});
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string n = std::to_string(run);
    // Every run adds a short question and answer, as a real exchange would, so the path changes
    // between attempts while the 300000 tokens of results stay on it.
    ASSERT_TRUE(manager->append_entry(provider_message(llm::Role::User, "question " + n)));
    ASSERT_TRUE(manager->append_entry(provider_message(llm::Role::Assistant, "answer " + n)));
    server_.enqueue(summary_reply("Summary of run " + n + "."));
    auto result = compact(*manager, false, config::CompactionSettings{}, base::CancelToken());
    ASSERT_TRUE(result) << result.error().to_string();
  }
  // One request over the five runs is tolerated; one for each run would mean paying for summaries
  // that cannot bring the context under the threshold.
  EXPECT_LE(server_.requests().size(), 1u);
  EXPECT_TRUE(log.contains("[Compaction] Nothing to gain")) << "the skip is told";

  // Forced from the menu, the same cut is still made.
  server_.enqueue(summary_reply("Forced summary."));
  // Counts requests received, not replies queued, so reading it after the enqueue is fine.
  const std::size_t asked = server_.requests().size();
  auto forced = compact(*manager, true, config::CompactionSettings{}, base::CancelToken());
  ASSERT_TRUE(forced && *forced);
  EXPECT_EQ(server_.requests().size(), asked + 1);
}

TEST_F(CompactionTest, NothingToCompactSendsNoRequest) {
  // A session without a leaf has no path at all, which is a different reason to stop than a path
  // that is too short.
  auto no_leaf = fresh_manager();
  std::vector<SessionEntry> three = two_branches();
  three.resize(3);  // s, u1, a1: too short even when forced
  auto short_path = manager_with(three);
  for (SessionManager* manager : {no_leaf.get(), short_path.get()}) {
    auto result = compact(*manager, true, {}, base::CancelToken());
    ASSERT_TRUE(result);
    // The inner value is empty: having nothing to compact is reported as a success even when force
    // is set.
    EXPECT_FALSE(*result);
  }
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace vorl::core::session
