// Compaction of the open session: the older part of the current branch is
// replaced by a model-written summary, in memory and in the session file.
// The pure steps (threshold, cut, records) live in compaction_plan.hpp.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "base/cancel.hpp"
#include "core/config/core_error.hpp"
#include "core/config/settings_records.hpp"
#include "core/session/summaries/compaction_plan.hpp"
#include "core/session/manager.hpp"
#include "core/session/session_store.hpp"
#include "core/session/summaries/summary_request.hpp"

namespace vorl::core::session {

// The window compaction measures against: the summary model's, else the
// manager's default (also when the model does not state one).
[[nodiscard]] std::uint64_t compaction_context_window(const SessionManager& manager);

// Compacts the current branch when forced, or when compaction is enabled in
// `settings` and the branch's quick estimate is above their threshold; keeps
// `settings.keep_recent_tokens` at the end. Nothing (and no request) without
// a leaf, below the threshold or without a cut point. A failing summary
// request, or no summary model (or key) to ask, is returned as its error and
// nothing changes, in memory or on disk;
// an automatic caller simply skips compaction that time. A failed file
// rewrite is returned too, and leaves the tree, the file and its record as
// they were. The result's messages are the context of the path to the new leaf,
// as a load of the file gives them. The caller serialises session
// operations; the tree lock is never held across the request.
[[nodiscard]] std::expected<std::optional<CompactionResult>, CoreError> compact(
    SessionManager& manager, bool force, const config::CompactionSettings& settings,
    const base::CancelToken& cancel, const SummaryRequestOptions& options = {});

// The tree change of a compaction: removes `summarised` (the start of the
// current branch), hangs every entry whose parent went (of any branch) under
// `entry`, which takes the removed part's place: the root when the root was
// summarised. The leaf stays, or becomes `entry` when the whole branch was
// summarised. Answers what the file rewrite must drop and re-link.
[[nodiscard]] SaveChanges place_compaction_entry(EntryTree& tree,
                                                 std::span<const SessionEntry> summarised,
                                                 CompactionEntry entry);

}  // namespace vorl::core::session
