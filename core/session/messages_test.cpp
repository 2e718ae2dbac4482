// Agent messages turned into provider messages, and the texts of the
// session-made kinds.
#include "core/session/messages.hpp"

#include <gtest/gtest.h>

#include "base/rfc3339.hpp"

namespace vorl::core::session {
namespace {

using namespace vorl::agent;
using llm::ContentBlock;

// Checks how agent messages become provider messages and pins the exact wording of the texts made
// on the way. Conversation messages are compared as whole llm::Message values, so a lost block,
// role or timestamp fails. Session-made kinds must collapse into one user text, and the text
// builders for custom content and shell runs are also tested directly. Expected messages share the
// fixed time below, while the last test reads the clock and brackets the result.
const Timestamp kAt = base::parse_rfc3339("2024-05-01T12:00:00.25Z").value();

// The tool fields stay unset here, so a conversion that filled one of them for a session-made kind
// would fail the whole-message comparison.
llm::Message text_message(std::string text) {
  llm::Message m;
  m.role = llm::Role::User;
  m.content.emplace_back(ContentBlock::Text{std::move(text), std::nullopt});
  m.timestamp = kAt;
  return m;
}

TEST(AgentMessageToLlm, ConversationKindsKeepTheirBlocks) {
  const std::vector<ContentBlock> blocks{ContentBlock::Thinking{"t", "sig"},
                                         ContentBlock::ToolCall{"c1", "read", {{"p", 1}}, "ts"},
                                         ContentBlock::Image{"AA", "image/png", std::nullopt}};
  const llm::Message user = agent_message_to_llm(UserMessageData{blocks, kAt});
  EXPECT_EQ(user, (llm::Message{llm::Role::User, blocks, std::nullopt, std::nullopt, std::nullopt, kAt}));

  // The "prov" and "model" values have no counterpart in the expected message: apart from the role
  // it equals the user one.
  const llm::Message answer = agent_message_to_llm(AssistantMessageData{blocks, kAt, "prov", "model"});
  EXPECT_EQ(answer, (llm::Message{llm::Role::Assistant, blocks, std::nullopt, std::nullopt, std::nullopt, kAt}));

  // The error flag must arrive as a set optional holding false, which does not compare equal to
  // the unset one of the user message.
  const llm::Message result = agent_message_to_llm(ToolResultMessageData{"c1", "read", blocks, false, kAt});
  EXPECT_EQ(result, (llm::Message{llm::Role::ToolResult, blocks, "c1", "read", false, kAt}));
}

TEST(AgentMessageToLlm, SessionKindsBecomeOneUserText) {
  // Headers keep their newline even when the summary is empty, and custom content without blocks
  // still yields one text block, an empty one. An image inside custom content turns into the
  // literal "[Image]", so "a" plus an image reads "a[Image]".
  const std::pair<AgentMessage, std::string> cases[] = {
      {BranchSummaryMessageData{"", "e1", kAt}, "[Branch Summary]\n"},
      {BranchSummaryMessageData{"went left", "e1", kAt}, "[Branch Summary]\nwent left"},
      {CompactionSummaryMessageData{"S", 900, kAt}, "[Context Compacted - 900 tokens before]\nS"},
      {CustomMessageData{"x", CustomMessageContent::Blocks{}, false, std::nullopt, kAt}, ""},
      {CustomMessageData{"x",
                         CustomMessageContent::Blocks{ContentBlock::Text{"a", std::nullopt},
                                                      ContentBlock::Image{"AA", "image/png", std::nullopt}},
                         false, std::nullopt, kAt},
       "a[Image]"},
      {CustomMessageData{"x", std::string("plain"), true, llm::JsonValue(1), kAt}, "plain"},
      {BashExecutionMessageData{"dir", std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt, kAt},
       "Ran `dir`\n(no output)\n\nCommand exited with code 1"},
  };
  for (const auto& [message, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(agent_message_to_llm(message), text_message(text));
  }
}

// The text forms are joined with no separator, and the "sig" of the text block leaves no trace.
// The call's arguments are given as b, a but expected as a, b, so the output must not depend on
// insertion order.
TEST(CustomContentToText, BlocksJoinTheirTextForms) {
  const CustomMessageContent content = CustomMessageContent::Blocks{
      ContentBlock::Thinking{"p", std::nullopt}, ContentBlock::Text{"x", "sig"},
      ContentBlock::ToolCall{"c", "grep", {{"b", 2}, {"a", "q"}}, std::nullopt}};
  EXPECT_EQ(custom_content_to_text(content), R"(<thinking>p</thinking>xToolCall(grep: {"a":"q","b":2}))");
}

struct BashCase {
  std::optional<std::string> output;
  std::optional<std::int32_t> exit_code;
  std::optional<bool> cancelled;
  std::optional<bool> truncated;
  std::optional<std::string> path;
  std::string_view text;
};

// An unset output reads "(no output)", while an empty one gives an empty fence. Exit code 0 or
// none adds no line, and a cancelled run shows the cancel line in place of its code, as with 3 in
// the last row. The truncation note needs both the flag and a path; either one alone adds nothing.
TEST(BashExecutionToText, PiecesInOrder) {
  const BashCase cases[] = {
      {std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt, "Ran `dir`\n(no output)\n\nCommand exited with code 1"},
      {std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt, "Ran `dir`\n(no output)"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Ran `dir`\n(no output)"},
      {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Ran `dir`\n```\n\n```"},
      {"a\nb", -2, false, std::nullopt, std::nullopt, "Ran `dir`\n```\na\nb\n```\n\nCommand exited with code -2"},
      {std::nullopt, 1, true, std::nullopt, std::nullopt, "Ran `dir`\n(no output)\n\n(command cancelled)"},
      {"x", std::nullopt, std::nullopt, true, std::nullopt, "Ran `dir`\n```\nx\n```"},
      {"x", std::nullopt, std::nullopt, false, "/tmp/o", "Ran `dir`\n```\nx\n```"},
      {"x", std::nullopt, std::nullopt, std::nullopt, "/tmp/o", "Ran `dir`\n```\nx\n```"},
      {"x", 3, true, true, "/tmp/o",
       "Ran `dir`\n```\nx\n```\n\n(command cancelled)\n\n[Output truncated. Full output: /tmp/o]"},
  };
  for (const BashCase& c : cases) {
    EXPECT_EQ(bash_execution_to_text("dir", c.output, c.exit_code, c.cancelled, c.truncated, c.path), c.text);
  }
}

TEST(NewUserMessage, OneTextBlockStampedNow) {
  // Taken before the messages are made, so the stamp must lie between this reading and a second
  // one taken at the check below.
  const Timestamp before = base::utc_now();
  const llm::Message empty = new_user_message("");
  const llm::Message borrowed = new_user_message_from_str("hi");
  ASSERT_EQ(empty.content.size(), 1u);
  EXPECT_EQ(empty.content[0], ContentBlock(ContentBlock::Text{"", std::nullopt}));
  EXPECT_EQ(empty.role, llm::Role::User);
  // The optionals are tested for being set, not for their value: an error flag set to false would
  // fail here too.
  EXPECT_FALSE(empty.tool_call_id || empty.tool_name || empty.is_error);
  EXPECT_GE(empty.timestamp, before);
  EXPECT_LE(empty.timestamp, base::utc_now());
  EXPECT_EQ(borrowed.content[0], ContentBlock(ContentBlock::Text{"hi", std::nullopt}));
}

}  // namespace
}  // namespace vorl::core::session
