// The export of the open session's current branch as one self-contained
// HTML page (the page itself: export_html.hpp).
#pragma once

#include <expected>
#include <filesystem>

#include "core/config/core_error.hpp"
#include "core/session/manager.hpp"

namespace vorl::core::session {

// Writes the page of the branch from the root to the current leaf to
// `output`, replacing a file there. Session errors "No current leaf" and
// "No current branch" (nothing written), Io when the page cannot be written
// (the folder must exist). Entries appended after the branch was copied,
// under the read lock, are not in the page.
[[nodiscard]] std::expected<void, CoreError> export_session_to_file(
    const SessionManager& manager, const std::filesystem::path& output);

}  // namespace vorl::core::session
