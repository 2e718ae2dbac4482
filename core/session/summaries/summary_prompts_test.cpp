// The two summary prompts: items per entry kind, cuts at character
// boundaries, and the fixed texts around the conversation.
#include "core/session/summaries/summary_prompts.hpp"

#include <gtest/gtest.h>

#include "core/session/summaries/summary_test_entries.hpp"

namespace vorl::core::session {
namespace {

using namespace test_entries;

// `count` letters, then `tail`.
std::string letters(std::size_t count, std::string_view tail = {}) {
  // The parentheses matter: braces would choose the initializer-list constructor instead of
  // `count` copies of the letter.
  std::string text(count, 'a');
  text.append(tail);
  return text;
}

TEST(SummaryPromptsTest, CutsLongTextsAtACharacterBoundary) {
  // Exactly at the limit nothing is cut and no dots appear; the next check, one byte longer, loses
  // that byte and gains the dots.
  EXPECT_EQ(cut_with_ellipsis(letters(1000), 1000), letters(1000));
  EXPECT_EQ(cut_with_ellipsis(letters(1001), 1000), letters(1000, "..."));
  // "é" takes bytes 999 and 1000, so the cut falls before it.
  EXPECT_EQ(cut_with_ellipsis(letters(999, "\xC3\xA9z"), 1000), letters(999, "..."));
}

TEST(SummaryPromptsTest, CompactionConversationHasOneItemPerCountedEntry) {
  // The list mixes counted and skipped entries. The image and the thinking vanish from their
  // messages, the message with only a tool call keeps an empty "Assistant: " item, and the last
  // three entries leave no trace. The 1500-byte compaction summary shows that summaries are exempt
  // from the message limit.
  const std::vector<SessionEntry> entries = {
      user("u", std::vector<ContentBlock>{text("hi"), image(), text("there")}),
      assistant("a", std::vector<ContentBlock>{thinking("secret plan"), text("ok")}),
      assistant("calls", std::vector<ContentBlock>{tool_call("c", "read", {{"path", "x"}})}),
      tool_result("r", "read", "file body"),
      compaction("c1", std::string(1500, 's')),
      branch_summary("b", "left branch"),
      label("l"),
      message("bash", agent::BashExecutionMessageData{"ls", "out", 0, {}, {}, {}, at(9)}),
  };
  EXPECT_EQ(compaction_conversation_text(entries),
            "User: hi\nthere\n\nAssistant: ok\n\nAssistant: \n\nread: file body\n\n"
            "[Previous Summary: " + std::string(1500, 's') + "]\n\n");
}

TEST(SummaryPromptsTest, CompactionPromptWrapsTheConversation) {
  const std::vector<SessionEntry> entries = {user("u", std::string(1001, 'x'))};
  const std::string prompt = build_compaction_prompt(entries);
  // The user text is one byte over the limit, so the head also proves that the cut is applied
  // inside the full prompt. The item's own two line feeds are followed by the two that open the
  // instructions.
  const std::string head =
      "Please analyze the following conversation and provide two outputs.\n\n## Conversation:\n"
      "User: " + std::string(1000, 'x') + "...\n\n"
      "\n\n---\n\n## PART 1: Context Summary (for replacing old messages in context)\n"
      "Provide a concise summary that captures the essence of this conversation.\n\n"
      "## PART 2: Long-term Memory (for storing in MEMORY.md)\n";
  // Comparing the prefix as a string makes a failure print both texts, which a starts_with check
  // would not.
  EXPECT_EQ(prompt.substr(0, head.size()), head);
  EXPECT_TRUE(prompt.ends_with("### Pending Tasks\n- [Unfinished tasks, next steps, etc.]"));
  EXPECT_NE(prompt.find("\n\n### Lessons Learned\n- [Mistakes made and how to avoid them]\n\n"),
            std::string::npos);
}

TEST(SummaryPromptsTest, BranchConversationKeepsThinkingAndCutsToolResultsFirst) {
  // The assistant's parts join to 16 + 1500 bytes and are cut to 1000 as one text, so the thinking
  // shortens the answer. The 600-byte tool result shows the 500-byte cut with a single "...", and
  // the image-only user message still yields its label.
  const std::vector<SessionEntry> entries = {
      user("u", std::vector<ContentBlock>{image()}),
      assistant("a", std::vector<ContentBlock>{thinking("plan"), text(std::string(1500, 'b'))}),
      tool_result("r", "bash", std::string(600, 'o')),
      compaction("c", "old summary"),
      branch_summary("b", "older branch"),
      label("l"),
  };
  EXPECT_EQ(branch_conversation_text(entries),
            "User: \n\nAssistant: " + ("[Thinking]\nplan\n" + std::string(1500, 'b')).substr(0, 1000) +
                "...\n\nbash: " + std::string(500, 'o') + "...\n\n"
                "[Previous Summary: old summary]\n\n[Branch Summary: older branch]\n\n");
}

TEST(SummaryPromptsTest, BranchPromptWrapsTheConversation) {
  const std::vector<SessionEntry> entries = {user("u", "go")};
  // The whole prompt is compared, so any change to the fixed branch texts must be repeated here.
  // The four line feeds after "go" are two from the item and two from the start of the
  // instructions.
  EXPECT_EQ(build_branch_summary_prompt(entries),
            "Please summarize the following branch of conversation that the user is navigating "
            "away from.\n\n## Conversation:\nUser: go\n\n\n\n## Instructions:\n"
            "Create a concise summary of what was done in this branch. Focus on:\n"
            "1. What the user was trying to accomplish\n2. What progress was made\n"
            "3. Any important decisions or findings\n4. What was left unfinished\n\n"
            "Keep the summary brief but informative - it will be used as context when the user "
            "returns to this branch.\n\n## Summary:");
}

}  // namespace
}  // namespace vorl::core::session
