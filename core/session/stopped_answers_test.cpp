// Stop marks: which answer a stop names, that the mark survives the file and
// never reaches the model's context.
#include "core/session/stopped_answers.hpp"

#include <gtest/gtest.h>

#include "core/session/tree_test_fixtures.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::session {
namespace {

using namespace fixtures;
using llm::Role;

// Builds short conversations in real session managers, marks a stop and compares the reported
// times and the model's context with what is expected. Each message gets a small distinct time, so
// a returned time tells which answer was meant. The tests cover the choice of the answer, a round
// trip through the session file, and marks that must not count. The helpers here are shared by all
// three tests, and the fixture supplies managers that store their sessions in a temporary
// directory.
llm::Message message(Role role, std::string text, int time) {
  llm::Message m = provider_message(role, std::move(text));
  m.timestamp = at(time);
  return m;
}

// An answer without text that only calls a tool. The content is replaced after message() has set
// role and time, so those two stay.
llm::Message calls_only(int time) {
  llm::Message m = message(Role::Assistant, "", time);
  m.content = {llm::ContentBlock::ToolCall{"call-1", "bash", nlohmann::json::object(), std::nullopt}};
  return m;
}

// Managers made within one test share the same sessions directory, while gtest builds a new
// fixture, and so a new directory object, for each test.
class StoppedAnswersTest : public ::testing::Test {
 protected:
  std::unique_ptr<SessionManager> make() const {
    ManagerOptions options;
    options.sessions_dir = dir_.path() / "sessions";
    auto manager = create_session_manager(options);
    EXPECT_TRUE(manager) << manager.error().to_string();
    return std::move(*manager);
  }
  std::vector<llm::Message> context(const SessionManager& manager) const {
    // The leaf is dereferenced unchecked, so this may be called only once the session holds an
    // entry.
    auto messages = manager.get_messages_to_leaf(*manager.current_session_info().current_leaf_id);
    EXPECT_TRUE(messages);
    return messages.value_or(std::vector<llm::Message>{});
  }

  testing::TempDir dir_;
};

TEST_F(StoppedAnswersTest, AStopMarksTheAnswerOfItsOwnQuestion) {
  struct Case {
    const char* name;
    std::vector<llm::Message> conversation;
    bool marked;
    std::vector<Timestamp> stopped;
  };
  // In the second case the walk starts at the tool result of time 5, steps over it and returns the
  // tool-calling answer of time 4; a1 at time 2 is never reached. In the fourth it meets q2 first
  // and gives up, although a1 stands above it.
  const std::vector<Case> cases = {
      {"stopped while answering", {message(Role::User, "q", 1), message(Role::Assistant, "part", 2)}, true, {at(2)}},
      {"stopped in a tool, after an earlier turn",
       {message(Role::User, "q1", 1), message(Role::Assistant, "a1", 2), message(Role::User, "q2", 3),
        calls_only(4), message(Role::ToolResult, "out", 5)},
       true,
       {at(4)}},
      {"several answers: the last", {message(Role::User, "q", 1), calls_only(2), message(Role::ToolResult, "out", 3),
                                     message(Role::Assistant, "part", 4)},
       true,
       {at(4)}},
      {"stopped before any answer", {message(Role::User, "q1", 1), message(Role::Assistant, "a1", 2),
                                      message(Role::User, "q2", 3)},
       false,
       {}},
      {"nothing asked yet", {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto manager = make();
    for (const llm::Message& m : c.conversation) ASSERT_TRUE(manager->append_entry(m));
    // An empty conversation has no leaf for context() to read, so the empty list itself is used.
    const std::vector<llm::Message> before = c.conversation.empty() ? c.conversation : context(*manager);
    auto marked = mark_stopped_answer(*manager);
    ASSERT_TRUE(marked) << marked.error().to_string();
    EXPECT_EQ(*marked, c.marked);
    EXPECT_EQ(stopped_answer_times(*manager), c.stopped);
    if (!c.conversation.empty()) {
      // Equal contexts before and after show that the mark adds no message for the model.
      EXPECT_EQ(context(*manager), before);
    }
  }
}

TEST_F(StoppedAnswersTest, TheMarkIsReadBackFromTheFileAndStaysOutOfTheContext) {
  auto manager = make();
  ASSERT_TRUE(manager->append_entry(message(Role::User, "q1", 1)));
  ASSERT_TRUE(manager->append_entry(message(Role::Assistant, "stopped half", 2)));
  // The mark is made in mid-conversation, so that later entries follow it and it has to be found
  // above the leaf, not at it.
  ASSERT_TRUE(mark_stopped_answer(*manager));
  ASSERT_TRUE(manager->append_entry(message(Role::User, "q2", 3)));
  ASSERT_TRUE(manager->append_entry(message(Role::Assistant, "whole answer", 4)));
  const std::vector<llm::Message> expected = {message(Role::User, "q1", 1), message(Role::Assistant, "stopped half", 2),
                                              message(Role::User, "q2", 3), message(Role::Assistant, "whole answer", 4)};

  auto opened = open_session_file_with_entries(manager->session_file()->path);
  ASSERT_TRUE(opened);
  auto reopened = make();
  // The second manager gets only what was parsed from the file, so the mark must have been written
  // there to be found.
  reopened->load_session_tree(std::move(opened->entries), std::move(opened->file));
  EXPECT_EQ(stopped_answer_times(*reopened), std::vector<Timestamp>{at(2)});
  EXPECT_EQ(context(*reopened), expected);
}

TEST_F(StoppedAnswersTest, OnlyMarksOnTheCurrentBranchThatNameAnAnswerCount) {
  auto manager = make();
  ASSERT_TRUE(manager->append_entry(message(Role::User, "q", 1)));
  ASSERT_TRUE(manager->append_entry(message(Role::Assistant, "a", 2)));
  // The leaf's id is copied right after each append, while it still is the entry just added.
  const std::string answer = *manager->current_session_info().current_leaf_id;
  ASSERT_TRUE(manager->append_entry(message(Role::User, "q2", 3)));
  const std::string question = *manager->current_session_info().current_leaf_id;
  // Marks naming a question, a missing entry, or with no name at all.
  for (const nlohmann::json& content : {nlohmann::json{{"entry_id", question}}, nlohmann::json{{"entry_id", "gone"}},
                                        nlohmann::json("text"), nlohmann::json{{"entry_id", 7}}}) {
    // The leaf is read afresh in each round, so the four marks form a chain on one path. Each
    // fails differently: the question's id finds a user message, "gone" finds no entry, "text" is
    // not an object, and 7 is not a string.
    CustomEntry mark{new_uuid_v4(), manager->current_session_info().current_leaf_id, at(4), "reply_stopped", content,
                     {}, {}};
    ASSERT_TRUE(manager->append_entry_under(mark));
  }
  const std::string last_mark = *manager->current_session_info().current_leaf_id;
  // A mark of the answer on a branch left behind.
  CustomEntry aside{new_uuid_v4(), answer, at(5), "reply_stopped", nlohmann::json{{"entry_id", answer}}, {}, {}};
  // This mark is well formed and names a real answer, but it hangs beside q2. Appending it moves
  // the leaf, which is why the leaf is put back below.
  ASSERT_TRUE(manager->append_entry_under(aside));
  {
    // The write handle is confined to this block, so it is released before stopped_answer_times
    // reads.
    auto open = manager->write();
    open->tree.current_leaf_id = last_mark;
  }
  EXPECT_EQ(stopped_answer_times(*manager), std::vector<Timestamp>{});
}

}  // namespace
}  // namespace vorl::core::session
