// The upward walk of parent links with a visited set.
#include "core/session/path_walk.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "base/log.hpp"

namespace vorl::core::session {

// Follows parent links upward from the given id, collecting ids, and reverses the list at the end
// so that the oldest ancestor comes first. An id the map lacks ends the walk with an error, even
// when it is an ancestor. A parent already visited ends it with the path found so far and a
// warning, so the walk also finishes on looping links.
std::expected<std::vector<std::string>, CoreError> TreeNavigator::get_path_to(
    std::string_view id) const {
  std::vector<std::string> path;
  std::unordered_set<std::string_view> visited;
  std::string_view current = id;
  bool looped = false;
  for (;;) {
    const auto found = entries_.find(current);
    if (found == entries_.end())
      return std::unexpected(CoreError::session(fmt::format("Entry {} not found", current)));
    // Views into the map's keys stay valid for the whole walk.
    const std::string_view key = found->first;
    visited.insert(key);
    path.emplace_back(key);
    const auto& parent = found->second.parent_id();
    if (!parent) break;
    // Tested before stepping up, so the repeated entry is not added twice. With t under a, and a
    // and b under each other, the walk collects t, a, b and returns b, a, t.
    if (visited.contains(*parent)) {
      looped = true;
      break;
    }
    current = *parent;
  }
  std::reverse(path.begin(), path.end());
  if (looped) {
    base::log::get("vorl_ai_core::session::tree")
        ->warn("[TreeNavigator] get_path_to detected cycle, path truncated to {} entries",
               path.size());
  }
  return path;
}

std::expected<std::vector<std::string>, CoreError> get_path_to(const EntryTree& tree,
                                                               std::string_view id) {
  return TreeNavigator(tree.entries).get_path_to(id);
}

}  // namespace vorl::core::session
