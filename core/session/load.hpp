// Building the entry tree of a stored session from the entries of its file:
// parent links that point nowhere or run in a loop are cut, the tree gets one
// root, and the newest leaf becomes the current leaf.
#pragma once

#include <cstdint>
#include <vector>

#include "core/session/entry_tree.hpp"

namespace vorl::core::session {

struct LoadRepairs {
  std::uint32_t broken_links = 0;   // parents that name no loaded entry
  std::uint32_t cycle_links = 0;    // parents of entries on a loop of links
  std::uint32_t adopted_roots = 0;  // parentless entries hung under the root
  bool operator==(const LoadRepairs&) const = default;
};

struct LoadedTree {
  EntryTree tree;
  LoadRepairs repairs;
};

// `entries` in file order. A repeated id keeps the later entry. The root is
// the session-start entry when it had no parent, else the first entry in file
// order that had none, else the first that lost its parent; every other
// parentless entry is hung under it. The current leaf is the leaf with the
// latest timestamp (the later in file order on a tie); none for no entries,
// when the root id is empty too. Linear in the number of entries. Logs its
// repairs under the session manager's target.
[[nodiscard]] LoadedTree build_entry_tree(std::vector<SessionEntry> entries);

}  // namespace vorl::core::session
