// The memory save of the open session: the model is asked for the facts of
// the whole current branch, which are merged into MEMORY.md; the session
// itself does not change.
#pragma once

#include <expected>

#include "base/cancel.hpp"
#include "core/config/core_error.hpp"
#include "core/session/manager.hpp"
#include "core/session/summaries/summary_request.hpp"

namespace vorl::core::session {

// True when MEMORY.md was written. False, writing nothing, without a leaf, a
// walkable path, model or key, when the request fails, and when the reply
// holds no new memory. Only the merge's errors are returned. Takes the read
// lock only while it copies the branch.
[[nodiscard]] std::expected<bool, CoreError> save_session_memory(
    const SessionManager& manager, const base::CancelToken& cancel,
    const SummaryRequestOptions& options = {});

}  // namespace vorl::core::session
