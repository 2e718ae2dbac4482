// The parts of a branch summary that need no session manager: which entries
// the user is leaving, the request for their summary, and the entry that
// records it at the new position.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.hpp"
#include "core/config/core_error.hpp"
#include "core/session/records/entry.hpp"
#include "core/session/summaries/summary_request.hpp"
#include "llm/model.hpp"

namespace vorl::core::session {

struct BranchToLeave {
  std::vector<SessionEntry> entries;  // oldest first
  std::optional<std::string> common_ancestor;
};

// `leaf_path` is the current branch, root first; `target_path_ids` the ids
// from the root to the target. The ancestor is the deepest entry of the leaf
// path that is also on the target path; the entries are those after it (the
// whole leaf path without one). A target equal to the leaf leaves nothing.
[[nodiscard]] BranchToLeave branch_being_left(std::span<const SessionEntry> leaf_path,
                                              std::span<const std::string> target_path_ids);

// The summary of the entries, asked with the branch prompt. Any failure,
// including a reply without text, is the request's error.
[[nodiscard]] std::expected<std::string, CoreError> request_branch_summary(
    const llm::Model& model, std::string_view api_key, std::span<const SessionEntry> entries,
    const base::CancelToken& cancel, const SummaryRequestOptions& options = {});

// A new entry (fresh UUID v4 id, now) holding `summary` unchanged; `from_id`
// is the leaf that was current when the navigation started.
[[nodiscard]] BranchSummaryEntry make_branch_summary_entry(std::string summary,
                                                           std::optional<std::string> parent_id,
                                                           std::string from_id);

}  // namespace vorl::core::session
