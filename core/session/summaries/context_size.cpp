// Counting the current path while appends and compaction wait: a walk from
// the leaf up the parent ids, in which every entry but the newest already
// keeps its count.
#include "core/session/summaries/context_size.hpp"

#include <vector>

#include "core/session/path_walk.hpp"
#include "core/session/token_count.hpp"

namespace vorl::core::session {
namespace {

// By the path walk, which cuts a loop of parents where it closes.
std::uint64_t count_path_walked(const EntryTree& tree) {
  auto path = get_path_to(tree, *tree.current_leaf_id);
  if (!path) return 0;
  std::vector<const SessionEntry*> entries;
  entries.reserve(path->size());
  for (const std::string& id : *path) entries.push_back(get_entry(tree.entries, id));
  return count_context_tokens(entries);
}

}  // namespace

std::uint64_t estimate_current_tokens(const SessionManager& manager) {
  auto open = manager.read();
  const EntryTree& tree = open->tree;
  if (!tree.current_leaf_id) return 0;
  std::uint64_t total = 0;
  const SessionEntry* entry = get_entry(tree.entries, *tree.current_leaf_id);
  // A path holds each entry once: a walk longer than the tree has met a loop.
  for (std::size_t steps = 0; entry != nullptr; ++steps) {
    if (steps == tree.entries.size()) return count_path_walked(tree);
    total += estimate_message_tokens(*entry);
    const std::optional<std::string>& parent = entry->parent_id();
    if (!parent) return total;
    entry = get_entry(tree.entries, *parent);
  }
  return 0;  // an id of the path is missing: no path to count
}

}  // namespace vorl::core::session
