// Rewinding and rebuilding the conversation from the tree.
#include "core/session/navigation.hpp"

#include <gtest/gtest.h>

#include "core/session/manager.hpp"
#include "core/session/tree_test_fixtures.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::session {
namespace {

using namespace fixtures;

// Exercises rewinding and context building, first through a SessionManager holding a small
// branched tree, then through the free functions on hand-made entries. The fixture loads the tree,
// a test calls navigate_to or get_messages_to_leaf, and the outcome is read from the returned
// messages and from a snapshot of the tree. This helper reduces messages to their joined texts, so
// those comparisons cover order and wording but not roles or timestamps.
std::vector<std::string> texts_of(const std::vector<llm::Message>& messages) {
  std::vector<std::string> out;
  for (const llm::Message& message : messages) {
    std::string text;
    for (const auto& block : message.content) text += llm::content_block_to_text(block);
    out.push_back(text);
  }
  return out;
}

class NavigationTest : public ::testing::Test {
 protected:
  // root ← u1 ← a1 ← u2 ← a2, and a second branch root ← other.
  void SetUp() override {
    ManagerOptions options;
    options.sessions_dir = dir_.path();
    manager_ = std::move(*create_session_manager(options));
    load({label_entry("root", nullptr, 0), user_entry("u1", "root", 1, "q1"),
          assistant_entry("a1", "u1", 2, {text_block("r1")}), user_entry("u2", "a1", 3, "q2"),
          assistant_entry("a2", "u2", 4, {text_block("r2")}), user_entry("other", "root", 5, "x")});
  }
  // Can be called again within a test to replace the tree, as MissingEntriesFail does. The path
  // merely names a file in the temporary directory; nothing here creates it.
  void load(std::vector<SessionEntry> entries) {
    SessionFile file;
    file.path = dir_.path() / "s.jsonl";
    file.session_id = "s";
    file.written = true;
    manager_->load_session_tree(std::move(entries), std::move(file));
  }
  // Returned by value, so a result taken before an operation can be compared with one taken after
  // it.
  EntryTree tree() const { return manager_->current_session_info(); }

  // Declared before the manager and therefore destroyed after it, so the directory outlives the
  // object that was configured with it.
  testing::TempDir dir_;
  std::unique_ptr<SessionManager> manager_;
};

// The path is root, u1, a1, u2. Dropping u2 leaves three entries with a1 as leaf; a2 below the
// target and the separate branch "other" are gone too. The root is a label and adds no text.
TEST_F(NavigationTest, DeepTargetRewindsToItsParent) {
  auto context = manager_->navigate_to("u2");
  ASSERT_TRUE(context);
  EXPECT_EQ(texts_of(*context), (std::vector<std::string>{"q1", "r1"}));
  const EntryTree after = tree();
  EXPECT_EQ(after.current_leaf_id, "a1");
  EXPECT_EQ(after.entries.size(), 3u);
  EXPECT_EQ(after.root_id, "root");
  // The file is not touched.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "s.jsonl"));
}

// The path root, u1 shrinks to the root alone, which leaves no current leaf. Appending afterwards
// shows that the next entry is still attached to the root and does not start a second one.
TEST_F(NavigationTest, TargetUnderTheRootKeepsOnlyTheRoot) {
  ASSERT_TRUE(manager_->navigate_to("u1"));
  EXPECT_EQ(tree().entries.size(), 1u);
  EXPECT_FALSE(tree().current_leaf_id);
  ASSERT_TRUE(manager_->append_entry(provider_message(llm::Role::User, "again")));
  const EntryTree after = tree();
  EXPECT_EQ(after.entries.at(*after.current_leaf_id).parent_id(), "root");
}

TEST_F(NavigationTest, TheRootItselfRemovesNothing) {
  auto context = manager_->navigate_to("root");
  ASSERT_TRUE(context);
  EXPECT_TRUE(context->empty());  // a label adds nothing
  // All six entries survive, as a path of one entry skips the truncation, yet the leaf is cleared.
  EXPECT_EQ(tree().entries.size(), 6u);
  EXPECT_FALSE(tree().current_leaf_id);
}

// The same target as in the first test, but here its own "q2" is included and the whole tree must
// compare equal afterwards.
TEST_F(NavigationTest, MessagesToLeafIncludeTheEntryAndChangeNothing) {
  const EntryTree before = tree();
  auto context = manager_->get_messages_to_leaf("u2");
  ASSERT_TRUE(context);
  EXPECT_EQ(texts_of(*context), (std::vector<std::string>{"q1", "r1", "q2"}));
  EXPECT_EQ(tree(), before);
}

TEST_F(NavigationTest, MissingEntriesFail) {
  EXPECT_EQ(manager_->navigate_to("nope").error().to_string(), "Session error: Entry nope not found");
  load({label_entry("x", "gone")});
  // Loading re-rooted the orphan, so only ids that are not there fail.
  EXPECT_TRUE(manager_->get_messages_to_leaf("x"));
  // An empty tree takes away the "x" that was just found, so both operations must now fail for it.
  load({});
  EXPECT_EQ(manager_->get_messages_to_leaf("x").error().to_string(),
            "Session error: Entry x not found");
  EXPECT_EQ(manager_->navigate_to("x").error().to_string(), "Session error: Entry x not found");
}

TEST(BuildContext, SummariesStandWhereTheirEntriesStand) {
  const EntryMap entries = map_of({
      user_entry("u0", nullptr, 0, "before"),
      compaction_entry("c", "u0", "sum", 10),
      label_entry("l", "c"),
      SessionEntry(ModelChangeEntry{"m", std::string("l"), at(0), "p", "model"}),
      SessionEntry(CustomEntry{"cu", std::string("m"), at(0), "t", {}, {}, {}}),
      branch_summary_entry("b", "cu", "left work"),
      tool_result_entry("orphan", "b", "no-such-call"),
      assistant_entry("a", "orphan", 0, {text_block("answer")}),
  });
  // Five of the nine ids contribute: u0, c, b, orphan and a. The label, model change and custom
  // entry add nothing, and "missing" has no entry. The sanitiser then drops the orphan tool
  // result, which leaves four messages. The text "before" stays, so a compaction does not cut off
  // what precedes it on the path.
  const std::vector<std::string> ids = {"u0", "c", "l", "m", "cu", "b", "orphan", "a", "missing"};
  EXPECT_EQ(collect_context_messages(ids, entries).size(), 5u);
  const auto context = build_context(ids, entries);
  EXPECT_EQ(texts_of(context),
            (std::vector<std::string>{"before", "[Context Compacted - 10 tokens before]\nsum",
                                      "[Branch Summary]\nleft work", "answer"}));
}

TEST(DescribeMessage, ShortFormsForTheDebugLine) {
  // The id is longer than eight characters, so the expected line shows it cut to "call-123".
  llm::ContentBlock::ToolCall call;
  call.id = "call-123456789";
  call.name = "bash";
  const agent::AgentMessage answer = agent::AssistantMessageData{
      {text_block(std::string(40, 't')), llm::ContentBlock::Thinking{"hm", std::nullopt}, call,
       llm::ContentBlock::Image{"A", "image/png", std::nullopt}},
      at(0), std::nullopt, std::nullopt};
  EXPECT_EQ(describe_message_for_log(answer),
            "Assistant: Text(" + std::string(30, 't') + "), Thinking(hm), ToolCall(bash:call-123), Other");
  // The fill constructor of std::string repeats a single char, and "ü" takes two bytes in UTF-8.
  const auto repeat = [](std::string_view text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
  };
  // Limits count characters, not bytes: 50 of the 60 letters remain, which is 100 bytes. A cut at
  // 50 bytes would leave just 25.
  const agent::AgentMessage user = agent::UserMessageData{{text_block(repeat("ü", 60))}, at(0)};
  EXPECT_EQ(describe_message_for_log(user), "User: " + repeat("ü", 50));
  const agent::AgentMessage result =
      agent::ToolResultMessageData{"call-123456789", "bash", {text_block("done")}, false, at(0)};
  EXPECT_EQ(describe_message_for_log(result), "ToolResult(tool=bash, id=call-123): done");
  EXPECT_EQ(describe_message_for_log(bash_message("ls")), "Other");
}

}  // namespace
}  // namespace vorl::core::session
