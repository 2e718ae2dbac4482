// Navigation with a summary of the branch being left: the model summarises
// it, the navigation runs, and the summary is recorded as a BranchSummary
// entry at the new position (the file rewritten atomically). The pure parts
// live in branch_summary_parts.hpp.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancel.hpp"
#include "core/config/core_error.hpp"
#include "core/session/summaries/branch_summary_parts.hpp"
#include "core/session/manager.hpp"
#include "core/session/summaries/summary_request.hpp"

namespace vorl::core::session {

struct BranchSummaryMade {
  std::string summary;
  BranchSummaryEntry entry;
};

struct NavigationWithSummary {
  std::optional<BranchSummaryMade> summary;  // none: a plain navigation
  // Why no summary was made although one was asked for and possible: the
  // request failed. The navigation took place all the same.
  std::optional<CoreError> summary_error;
};

// The branch that moving from `current_leaf` to `target_id` leaves (see
// branch_being_left); empty when there is no leaf, the leaf is the target
// or either path cannot be walked. Takes the manager's read lock.
[[nodiscard]] BranchToLeave collect_branch_entries(const SessionManager& manager,
                                                   const std::optional<std::string>& current_leaf,
                                                   std::string_view target_id);

// Navigates to `target_id` (navigate_to), first asking for a summary of the
// branch being left when `summarize` is set, there is something to summarise
// and the manager has a model and key. The summary entry hangs under the leaf
// the navigation set (the root when it set none) and becomes the leaf; the
// file is then rewritten, keeping the lines of every other branch. A failed
// request is reported in the result, not as an error: nothing is written.
// Errors: the navigation's (nothing changes, a summary made is dropped) and
// the rewrite's (the tree already holds the entry). The caller serialises
// session operations; no lock is held across the request.
[[nodiscard]] std::expected<NavigationWithSummary, CoreError> navigate_with_summary(
    SessionManager& manager, std::string_view target_id, bool summarize,
    const base::CancelToken& cancel, const SummaryRequestOptions& options = {});

}  // namespace vorl::core::session
