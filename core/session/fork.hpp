// Forking the open session: a path of its tree is copied into a new session
// file whose header names the old session as its parent, and the manager
// continues in that file, so later entries no longer change the old one.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/config/core_error.hpp"
#include "core/session/manager.hpp"

namespace vorl::core::session {

// Copies the path from the root to `leaf_id` (the leaf included) into a new
// file made for `cwd` and switches the manager to it; the tree in memory,
// other branches included, stays. Answers the new file's path. On any error
// (the path walk's, the file's) the manager keeps its session.
[[nodiscard]] std::expected<std::filesystem::path, CoreError> fork_session(SessionManager& manager,
                                                                        std::string_view leaf_id,
                                                                        std::string cwd);

// The same for the path up to the parent of `entry_id` (the root alone when
// the entry is the root): the new file is written first, and only then is the
// tree trimmed to that path with the parent as the leaf (none when the path is
// one entry long). A failure changes nothing, in memory or on disk.
[[nodiscard]] std::expected<std::filesystem::path, CoreError> fork_and_truncate(
    SessionManager& manager, std::string_view entry_id, std::string cwd);

}  // namespace vorl::core::session
