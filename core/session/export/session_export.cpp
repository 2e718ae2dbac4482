// The current branch, copied under the read lock, rendered and written.
#include "core/session/export/session_export.hpp"

#include "core/session/summaries/branch_entries.hpp"
#include "core/session/export/export_html.hpp"

namespace vorl::core::session {

// Copies the current branch out of the manager, then renders and writes the copy. The copy has two
// layers, told apart by the two checks: an outer failure means no branch, an empty inner value no
// leaf. Both return before the output is touched.
std::expected<void, CoreError> export_session_to_file(const SessionManager& manager,
                                                      const std::filesystem::path& output) {
  auto branch = copy_current_branch(manager);
  if (!branch) return std::unexpected(CoreError::session("No current branch"));
  if (!*branch) return std::unexpected(CoreError::session("No current leaf"));
  auto written = export_branch_to_file(manager.session_id(), manager.name(), **branch, output);
  if (!written) return std::unexpected(std::move(written).error());
  return {};
}

}  // namespace vorl::core::session
