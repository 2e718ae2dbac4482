// The open session's context size: the path count under the read lock, so
// that appends and compaction wait for it.
#include "core/session/summaries/context_size.hpp"

#include "core/session/token_count.hpp"

namespace vorl::core::session {

std::uint64_t estimate_current_tokens(const SessionManager& manager) {
  auto open = manager.read();
  const EntryTree& tree = open->tree;
  return tree.current_leaf_id ? count_path_tokens(tree, *tree.current_leaf_id) : 0;
}

}  // namespace vorl::core::session
