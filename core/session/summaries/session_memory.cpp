// The memory save over the current branch.
#include "core/session/summaries/session_memory.hpp"

#include "core/session/summaries/branch_entries.hpp"
#include "core/session/summaries/memory_save.hpp"

namespace vorl::core::session {

std::expected<bool, CoreError> save_session_memory(const SessionManager& manager,
                                                   const base::CancelToken& cancel,
                                                   const SummaryRequestOptions& options) {
  // No leaf, or a path that cannot be walked: nothing to save.
  auto branch = copy_current_branch(manager);
  const std::vector<SessionEntry> path =
      branch && *branch ? std::move(**branch) : std::vector<SessionEntry>();
  return save_memory_from_entries(path, manager.model(), manager.api_key(), cancel, options);
}

}  // namespace vorl::core::session
