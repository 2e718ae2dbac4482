// Copies of the entries on one path of a session tree, for the operations
// that work on the current branch outside the tree lock (compaction, branch
// summaries, the memory save, the export).
#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "core/config/core_error.hpp"
#include "core/session/entry_tree.hpp"
#include "core/session/manager.hpp"

namespace vorl::core::session {

// The entries from the root down to `id`, root first; ids on the way that the
// map lacks are passed over. Fails with the path walk's error. Call it with
// the tree's lock held.
[[nodiscard]] std::expected<std::vector<SessionEntry>, CoreError> copy_path_entries(
    const EntryTree& tree, std::string_view id);

// The open session's branch from the root to the current leaf, copied under
// the read lock; nothing when the session has no leaf.
[[nodiscard]] std::expected<std::optional<std::vector<SessionEntry>>, CoreError>
copy_current_branch(const SessionManager& manager);

}  // namespace vorl::core::session
