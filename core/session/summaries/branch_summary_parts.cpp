// Branch collection over two paths, the branch summary request and its entry.
#include "core/session/summaries/branch_summary_parts.hpp"

#include <unordered_set>

#include "base/rfc3339.hpp"
#include "core/session/summaries/summary_prompts.hpp"
#include "llm/providers/uuid_v4.hpp"

namespace vorl::core::session {

// Splits the current path at the point where it parts from the target's path, asks for a summary
// of the part being left, and builds the entry that stores the answer. The three steps share no
// state; the caller passes the result of one to the next.
BranchToLeave branch_being_left(std::span<const SessionEntry> leaf_path,
                                std::span<const std::string> target_path_ids) {
  // The set holds views into the target ids, which must outlive it.
  const std::unordered_set<std::string_view> on_target(target_path_ids.begin(),
                                                       target_path_ids.end());
  std::size_t after_ancestor = 0;
  BranchToLeave branch;
  for (std::size_t i = 0; i < leaf_path.size(); ++i) {
    // The scan does not stop at a match, so the deepest one wins. For root, u1, a1, u2, a2 against
    // root, u1, x1, x2 the matches are at 0 and 1, after_ancestor ends as 2, and a1, u2, a2 are
    // left.
    if (on_target.contains(leaf_path[i].id())) {
      branch.common_ancestor = leaf_path[i].id();
      after_ancestor = i + 1;
    }
  }
  // Without a match the index stays 0 and the whole path is copied; a match at the leaf gives an
  // empty range.
  branch.entries.assign(leaf_path.begin() + static_cast<std::ptrdiff_t>(after_ancestor),
                        leaf_path.end());
  return branch;
}

std::expected<std::string, CoreError> request_branch_summary(const llm::Model& model,
                                                             std::string_view api_key,
                                                             std::span<const SessionEntry> entries,
                                                             const base::CancelToken& cancel,
                                                             const SummaryRequestOptions& options) {
  return request_summary(model, api_key, build_branch_summary_prompt(entries), cancel, options);
}

BranchSummaryEntry make_branch_summary_entry(std::string summary,
                                             std::optional<std::string> parent_id,
                                             std::string from_id) {
  BranchSummaryEntry entry;
  entry.id = llm::providers::uuid_v4_text();
  entry.parent_id = std::move(parent_id);
  entry.timestamp = base::utc_now();
  entry.summary = std::move(summary);
  entry.from_id = std::move(from_id);
  return entry;
}

}  // namespace vorl::core::session
