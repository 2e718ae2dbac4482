// The path from the root down to one entry of a session tree, safe against
// parent links that loop.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/core_error.hpp"
#include "core/session/entry_tree.hpp"

namespace vorl::core::session {

// A short-lived view of one tree's entries; make it while holding the tree's
// lock (read or write) and drop it before releasing the lock.
class TreeNavigator {
 public:
  explicit TreeNavigator(const EntryMap& entries) : entries_(entries) {}

  // The ids from the oldest ancestor to `id`, `id` last. The session error
  // "Entry {} not found" names the first id on the way up that the map lacks.
  // A loop ends the path before the repeated entry (logged as a warning), so
  // the first id is then the entry whose parent was already on the path.
  [[nodiscard]] std::expected<std::vector<std::string>, CoreError> get_path_to(
      std::string_view id) const;

 private:
  const EntryMap& entries_;
};

// The same walk for callers that hold the tree.
[[nodiscard]] std::expected<std::vector<std::string>, CoreError> get_path_to(
    const EntryTree& tree, std::string_view id);

}  // namespace vorl::core::session
