// Small routines shared by the session manager, compaction, the session
// commands and the status line: message sizes and the quick token estimate
// (a byte length divided by 4), the parent map and the newest-entry choice of
// loading, and copies of message lists. Plain functions of their arguments;
// none locks, and only a looping path logs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/session/entry_tree.hpp"
#include "llm/content_block.hpp"
#include "llm/message.hpp"

namespace vorl::core::session {

// Bytes of the blocks' text forms joined with nothing between them (the text
// itself, "<thinking>…</thinking>", "[Image]", "ToolCall(name: {args})").
[[nodiscard]] std::uint64_t content_text_length(std::span<const llm::ContentBlock> blocks);
[[nodiscard]] std::uint64_t message_text_length(const llm::Message& message);

// `start` plus, per message, its text length divided by 4 (rounded down).
[[nodiscard]] std::uint64_t sum_message_token_estimates(std::span<const llm::Message> messages,
                                                        std::uint64_t start);
// `start` plus the text lengths themselves.
[[nodiscard]] std::uint64_t sum_message_text_lengths(std::span<const llm::Message> messages,
                                                     std::uint64_t start);

// `start` plus, per id: nothing for a missing entry; a Compaction's summary
// bytes / 4; a Message of a user, assistant or tool-result message its text
// bytes / 4; other messages 0; every other kind 50.
[[nodiscard]] std::uint64_t estimate_context_tokens(std::span<const std::string> ids,
                                                    const EntryMap& entries, std::uint64_t start);

// The status line's figure: estimate_context_tokens from 0 over the path from
// the root to the current leaf, 0 without a leaf or when an entry on the way
// up is missing. One walk up the parent links without building the path; a
// loop (which load repairs, so rare) goes through get_path_to, which cuts it.
// The caller holds the tree's lock.
[[nodiscard]] std::uint64_t estimate_leaf_path_tokens(const EntryTree& tree);

[[nodiscard]] std::vector<llm::Message> clone_context_messages(
    std::span<const llm::Message> messages);

// Entry id → parent id as read; a repeated id keeps the later entry's parent.
using ParentMap = std::unordered_map<std::string, std::optional<std::string>>;
void index_entries_by_id(std::span<const SessionEntry> entries, ParentMap& parents);

// The candidate whose entry has the latest timestamp; of equal timestamps the
// later candidate. Candidates without an entry are passed over; none when no
// candidate has one.
[[nodiscard]] std::optional<std::string> find_latest_entry(std::span<const std::string> candidates,
                                                           const EntryMap& entries);

}  // namespace vorl::core::session
