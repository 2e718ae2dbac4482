// The "# Session Summary" block a new session leaves in the day's daily
// memory file about the conversation it replaces.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/session/entry_tree.hpp"

namespace vorl::app::commands {

// The block for the last 15 entries of the path to the tree's leaf, oldest
// first: a user text that is not empty, an assistant text of 1 to 499 bytes
// (longer answers are left out, not cut), each cut to 200 characters and
// "..."; none when no line qualifies, the tree has no leaf or its path
// cannot be walked. `stamp` is the heading's local time.
[[nodiscard]] std::optional<std::string> session_summary_block(const core::session::EntryTree& tree,
                                                               std::string_view stamp);

}  // namespace vorl::app::commands
