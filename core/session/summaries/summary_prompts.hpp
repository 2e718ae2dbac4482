// The prompts of the two summary requests: compaction (context summary plus
// long-term memory) and the summary of a branch the user navigates away from.
// Both render a run of session entries, oldest first, as a conversation text.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/session/records/entry.hpp"

namespace vorl::core::session {

// Message texts longer than this are cut at a character boundary, then "...".
inline constexpr std::size_t kPromptMessageLimit = 1000;
// A branch summary cuts tool results to this first.
inline constexpr std::size_t kPromptToolResultLimit = 500;

// `text` when it holds at most `limit` bytes; else its longest prefix of at
// most `limit` bytes that ends on a character boundary, followed by "...".
[[nodiscard]] std::string cut_with_ellipsis(std::string_view text, std::size_t limit);

// "User: …", "Assistant: …" and "<tool name>: …" items of the text blocks,
// "[Previous Summary: …]" for compaction entries; nothing for the rest.
[[nodiscard]] std::string compaction_conversation_text(std::span<const SessionEntry> entries);
[[nodiscard]] std::string build_compaction_prompt(std::span<const SessionEntry> entries);

// As above, but assistant thinking is included as "[Thinking]\n…", tool
// results are cut to 500 bytes first, and branch summaries appear as
// "[Branch Summary: …]".
[[nodiscard]] std::string branch_conversation_text(std::span<const SessionEntry> entries);
[[nodiscard]] std::string build_branch_summary_prompt(std::span<const SessionEntry> entries);

}  // namespace vorl::core::session
