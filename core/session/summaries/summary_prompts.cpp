// Conversation texts and the fixed instruction texts of the summary prompts.
#include "core/session/summaries/summary_prompts.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "core/session/summaries/text_parts.hpp"

namespace vorl::core::session {
namespace {

// Builds the two prompts by putting a conversation text between a fixed intro and fixed
// instructions. The entries are walked in the order given; each kind that counts appends one item
// ending in a blank line to a shared output string, and the other kinds append nothing. The two
// walks differ in what they keep: the branch walk also takes assistant thinking and branch
// summaries, and cuts tool results harder. Message texts are cut to a byte limit, while earlier
// summaries go in whole.
constexpr std::string_view kCompactionIntro =
    "Please analyze the following conversation and provide two outputs.\n\n## Conversation:\n";

// split_memory_text looks for these two part headings when a reply echoes them: "## PART 1" or
// "Context Summary", then "## PART 2" or "Long-term Memory". Rewording them here without changing
// the matching there would send such replies to the other layouts.
constexpr std::string_view kCompactionInstructions =
    "\n"
    "\n"
    "---\n"
    "\n"
    "## PART 1: Context Summary (for replacing old messages in context)\n"
    "Provide a concise summary that captures the essence of this conversation.\n"
    "\n"
    "## PART 2: Long-term Memory (for storing in MEMORY.md)\n"
    "Extract information that should be remembered across sessions. Use this format:\n"
    "\n"
    "### User Preferences\n"
    "- [Language, coding style, work habits, etc.]\n"
    "\n"
    "### Project Knowledge\n"
    "- [Tech stack, directory structure, key configs, etc.]\n"
    "\n"
    "### Important Decisions\n"
    "- [Architecture choices, tool selections, etc.]\n"
    "\n"
    "### Lessons Learned\n"
    "- [Mistakes made and how to avoid them]\n"
    "\n"
    "### Pending Tasks\n"
    "- [Unfinished tasks, next steps, etc.]";

constexpr std::string_view kBranchIntro =
    "Please summarize the following branch of conversation that the user is navigating away "
    "from.\n\n## Conversation:\n";

// This asks for a single text, so unlike the compaction instructions it names no parts for the
// reply.
constexpr std::string_view kBranchInstructions =
    "\n"
    "\n"
    "## Instructions:\n"
    "Create a concise summary of what was done in this branch. Focus on:\n"
    "1. What the user was trying to accomplish\n"
    "2. What progress was made\n"
    "3. Any important decisions or findings\n"
    "4. What was left unfinished\n"
    "\n"
    "Keep the summary brief but informative - it will be used as context when the user returns "
    "to this branch.\n"
    "\n"
    "## Summary:";

// The limit covers the text only, not the label. Empty text still gives an item: an assistant
// message with nothing but tool calls becomes "Assistant: " and a blank line.
void append_item(std::string& out, std::string_view label, std::string_view text) {
  fmt::format_to(std::back_inserter(out), "{}: {}\n\n", label,
                 cut_with_ellipsis(text, kPromptMessageLimit));
}

void append_compaction_message(std::string& out, const agent::AgentMessage& message) {
  using namespace agent;
  // Message kinds outside these three branches, such as a bash execution, add nothing to the
  // prompt.
  if (const auto* user = message.get_if<UserMessageData>()) {
    append_item(out, "User", join_text_blocks(user->content));
  } else if (const auto* assistant = message.get_if<AssistantMessageData>()) {
    append_item(out, "Assistant", join_text_blocks(assistant->content));
  } else if (const auto* result = message.get_if<ToolResultMessageData>()) {
    append_item(out, result->tool_name, join_text_blocks(result->content));
  }
}

void append_branch_message(std::string& out, const agent::AgentMessage& message) {
  using namespace agent;
  if (const auto* user = message.get_if<UserMessageData>()) {
    append_item(out, "User", join_text_blocks(user->content));
  } else if (const auto* assistant = message.get_if<AssistantMessageData>()) {
    // Thinking comes out of the same 1000 bytes as the answer. With the thinking "plan", the lead
    // "[Thinking]\nplan\n" takes 16 bytes, which leaves 984 for the text after it.
    append_item(out, "Assistant", join_parts(collect_branch_text_parts(assistant->content), "\n"));
  } else if (const auto* result = message.get_if<ToolResultMessageData>()) {
    // The result passes through two cuts. A 600-byte result becomes 500 bytes plus "...", and
    // those 503 bytes are below the limit in append_item, so no second "..." is added.
    append_item(out, result->tool_name,
                cut_with_ellipsis(join_text_blocks(result->content), kPromptToolResultLimit));
  }
}

}  // namespace

std::string cut_with_ellipsis(std::string_view text, std::size_t limit) {
  // Sizes are bytes, not characters. Text of exactly `limit` bytes comes back unmarked, while cut
  // text can reach limit + 3 bytes because the dots are added after the cut.
  if (text.size() <= limit) return std::string(text);
  std::string out(base::truncate_utf8(text, limit));
  out += "...";
  return out;
}

std::string compaction_conversation_text(std::span<const SessionEntry> entries) {
  std::string out;
  for (const auto& entry : entries) {
    if (const auto* message = entry.get_if<MessageEntry>()) {
      append_compaction_message(out, message->message);
    } else if (const auto* compaction = entry.get_if<CompactionEntry>()) {
      // The earlier summary is not cut, so a 1500-byte one adds all its 1500 bytes and the prompt
      // can grow past what the message limit suggests.
      fmt::format_to(std::back_inserter(out), "[Previous Summary: {}]\n\n", compaction->summary);
    }
  }
  return out;
}

std::string build_compaction_prompt(std::span<const SessionEntry> entries) {
  std::string prompt(kCompactionIntro);
  prompt += compaction_conversation_text(entries);
  prompt += kCompactionInstructions;
  return prompt;
}

std::string branch_conversation_text(std::span<const SessionEntry> entries) {
  std::string out;
  for (const auto& entry : entries) {
    if (const auto* message = entry.get_if<MessageEntry>()) {
      append_branch_message(out, message->message);
    } else if (const auto* compaction = entry.get_if<CompactionEntry>()) {
      fmt::format_to(std::back_inserter(out), "[Previous Summary: {}]\n\n", compaction->summary);
    } else if (const auto* branch = entry.get_if<BranchSummaryEntry>()) {
      // Only this walk has a case for branch summaries; compaction_conversation_text passes over
      // them.
      fmt::format_to(std::back_inserter(out), "[Branch Summary: {}]\n\n", branch->summary);
    }
  }
  return out;
}

std::string build_branch_summary_prompt(std::span<const SessionEntry> entries) {
  std::string prompt(kBranchIntro);
  prompt += branch_conversation_text(entries);
  prompt += kBranchInstructions;
  return prompt;
}

}  // namespace vorl::core::session
