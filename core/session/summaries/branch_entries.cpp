// Path copies for the operations on the current branch.
#include "core/session/summaries/branch_entries.hpp"

#include "core/session/path_walk.hpp"

namespace vorl::core::session {

// Copies whole entries along a path, so that callers can go on working with them after the tree's
// lock is released. The branch variant takes the read handle itself and hands its tree to the path
// variant.
std::expected<std::vector<SessionEntry>, CoreError> copy_path_entries(const EntryTree& tree,
                                                                      std::string_view id) {
  auto path = get_path_to(tree, id);
  if (!path) return std::unexpected(std::move(path).error());
  std::vector<SessionEntry> entries;
  entries.reserve(path->size());
  for (const std::string& on_path : *path)
    if (const SessionEntry* entry = get_entry(tree.entries, on_path)) entries.push_back(*entry);
  return entries;
}

std::expected<std::optional<std::vector<SessionEntry>>, CoreError> copy_current_branch(
    const SessionManager& manager) {
  auto open = manager.read();
  const EntryTree& tree = open->tree;
  // No leaf is a success without a value, which callers can tell apart from a failed path walk.
  if (!tree.current_leaf_id) return std::nullopt;
  auto path = copy_path_entries(tree, *tree.current_leaf_id);
  if (!path) return std::unexpected(std::move(path).error());
  return std::move(*path);
}

}  // namespace vorl::core::session
