// Counting the current path while appends and compaction wait.
#include "core/session/summaries/context_size.hpp"

#include <vector>

#include "core/session/path_walk.hpp"
#include "core/session/token_count.hpp"

namespace vorl::core::session {

std::uint64_t estimate_current_tokens(const SessionManager& manager) {
  auto open = manager.read();
  const EntryTree& tree = open->tree;
  if (!tree.current_leaf_id) return 0;
  auto path = get_path_to(tree, *tree.current_leaf_id);
  if (!path) return 0;
  std::vector<const SessionEntry*> entries;
  entries.reserve(path->size());
  for (const std::string& id : *path) entries.push_back(get_entry(tree.entries, id));
  return count_context_tokens(entries);
}

}  // namespace vorl::core::session
