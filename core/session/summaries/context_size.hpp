// The size of the open session's current context, which the chat driver
// compares with its limits at the end of every agent run.
#pragma once

#include <cstdint>

#include "core/session/manager.hpp"

namespace vorl::core::session {

// The exact cl100k_base count of the path from the root to the current leaf,
// under the tree's read lock (count_path_tokens): 0 without a leaf or when
// an id of the path is missing.
[[nodiscard]] std::uint64_t estimate_current_tokens(const SessionManager& manager);

}  // namespace vorl::core::session
