// How much of a context each session entry takes: the exact cl100k_base count
// that the context size adds up, and the quick estimate (a quarter of the
// bytes) that compaction uses for its cut point and figures; and the exact
// count of a path of the tree.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/session/entry_tree.hpp"
#include "core/session/records/entry.hpp"

namespace vorl::core::session {

// The flat count of an entry that carries no conversation text.
inline constexpr std::uint64_t kOtherEntryTokens = 50;

// Exact: user, assistant and tool-result messages count the tokens of their
// content's text (the blocks' text forms joined with nothing between);
// messages of other kinds 0; compaction and branch-summary entries their
// summary; every other entry kOtherEntryTokens. Counted once per entry and
// kept with it (SessionEntry::token_count).
[[nodiscard]] std::uint64_t estimate_message_tokens(const SessionEntry& entry);

// Quick: as above with bytes / 4 (remainder dropped) in place of the exact
// count, except that a branch-summary entry is a flat kOtherEntryTokens.
[[nodiscard]] std::uint64_t estimate_entry_tokens(const SessionEntry& entry);

// The context size of a path of entries (root first): the sum of their exact
// counts. The pointer form skips null entries, for a path looked up by id in
// which an id may be missing. Entries not counted yet are counted on a few
// threads when there are many of them (a session opened for the first time).
[[nodiscard]] std::uint64_t count_context_tokens(std::span<const SessionEntry> path);
[[nodiscard]] std::uint64_t count_context_tokens(std::span<const SessionEntry* const> path);

// The context size of the path from the root down to `leaf_id`: 0 when an id
// on the way up is missing; a loop of parents is cut where it closes, as
// get_path_to cuts it. Each entry of the path keeps the total of its own path
// (SessionEntry::path_token_count) while the map keeps its stamp, so the
// count after an append costs the entries added, and after a move to another
// branch the entries below where it leaves the counted path.
[[nodiscard]] std::uint64_t count_path_tokens(const EntryTree& tree, std::string_view leaf_id);

}  // namespace vorl::core::session
