// The branch summary around the manager's navigation and file rewrite.
#include "core/session/summaries/branch_summary.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "core/session/summaries/branch_entries.hpp"
#include "base/log_forms.hpp"
#include "core/session/path_walk.hpp"

namespace vorl::core::session {
namespace {

// Moves the session to another entry and, when asked, leaves a summary of the abandoned branch at
// the new position. The old leaf and copies of the branch's entries are taken first, then the
// model is asked, then the navigation runs, and only after it has succeeded is the summary added
// to the tree and saved. Each step takes its own handle on the manager, so the slow request runs
// without one. A missing summary, whether skipped or failed, does not stop the navigation.
constexpr std::string_view kBranchSummaryLog = "vorl_ai_core::session::branch_summarization";

// Characters of valid UTF-8: the bytes that do not continue a character.
std::size_t count_chars(std::string_view text) {
  // Continuation bytes have the top bits 10. "é" is C3 A9: C3 & C0 gives C0 and counts, A9 & C0
  // gives 80 and does not, so the result is 1.
  auto starts_char = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), starts_char));
}

// The summary text, nothing when none could be asked for, or the request's error.
std::expected<std::optional<std::string>, CoreError> summarize_branch(
    const SessionManager& manager, const BranchToLeave& branch, bool summarize,
    const base::CancelToken& cancel, const SummaryRequestOptions& options) {
  auto log = base::log::get(kBranchSummaryLog);
  // The branch is also empty when the target lies below the leaf or does not exist; then no
  // request is sent.
  if (!summarize || branch.entries.empty()) {
    log->info("[Branch Summary] Skipping summary generation");
    return std::nullopt;
  }
  log->info("[Branch Summary] Generating summary for {} entries...", branch.entries.size());
  // Both values are dereferenced for the request, so their absence has to end the function here,
  // as a skip and not as an error.
  if (!manager.model() || !manager.api_key()) {
    log->warn("[Branch Summary] No model or API key available");
    return std::nullopt;
  }
  auto summary = request_branch_summary(*manager.model(), *manager.api_key(), branch.entries,
                                        cancel, options);
  if (!summary) {
    log->warn("Failed to generate branch summary: {}", summary.error());
    return std::unexpected(std::move(summary).error());
  }
  log->info("[Branch Summary] Generated summary ({} chars): {}", count_chars(*summary),
            base::short_text(*summary, 100));
  return std::move(*summary);
}

// Hangs the summary under the leaf the navigation set, or the root, so the
// reloaded file keeps one root; then rewrites the file.
std::expected<BranchSummaryMade, CoreError> record_summary(SessionManager& manager,
                                                           std::string summary,
                                                           std::string from_id) {
  auto log = base::log::get(kBranchSummaryLog);
  // One write handle spans the choice of the parent, the insertion and the save, so the leaf read
  // here is still the leaf when the entry is added.
  auto open = manager.write();
  EntryTree& tree = open->tree;
  std::optional<std::string> parent = tree.current_leaf_id;
  // Navigating to a first message directly under the root leaves no leaf. The lookup keeps the
  // summary from pointing to a root id that has no entry.
  if (!parent && tree.entries.contains(tree.root_id)) parent = tree.root_id;
  // The text is copied here and moved only on the next line, since the result holds it both by
  // itself and inside the entry.
  BranchSummaryEntry entry = make_branch_summary_entry(summary, parent, std::move(from_id));
  BranchSummaryMade made{std::move(summary), std::move(entry)};
  const std::string id = add_entry_as_leaf(tree, made.entry);
  log->info("[Branch Summary] Added BranchSummary to tree, new leaf: {}", base::short_text(id));
  if (auto saved = manager.save_session(*open); !saved) return std::unexpected(saved.error());
  return made;
}

}  // namespace

BranchToLeave collect_branch_entries(const SessionManager& manager,
                                     const std::optional<std::string>& current_leaf,
                                     std::string_view target_id) {
  if (!current_leaf) return {};
  // With the leaf as target nothing is left, and the leaf itself is the common ancestor; no lock
  // is needed to know that.
  if (*current_leaf == target_id) return {{}, current_leaf};
  // Both paths are read under one handle, so they describe the same state of the tree.
  auto open = manager.read();
  auto leaf_path = copy_path_entries(open->tree, *current_leaf);
  auto target_path = get_path_to(open->tree, target_id);
  // An unknown target gives an empty branch here; the error itself comes later from navigate_to.
  if (!leaf_path || !target_path) return {};
  return branch_being_left(*leaf_path, *target_path);
}

std::expected<NavigationWithSummary, CoreError> navigate_with_summary(
    SessionManager& manager, std::string_view target_id, bool summarize,
    const base::CancelToken& cancel, const SummaryRequestOptions& options) {
  auto log = base::log::get(kBranchSummaryLog);
  // The temporary handle ends with this statement. The id must be copied before navigate_to moves
  // the leaf, because the summary entry records it as its origin.
  const std::optional<std::string> old_leaf = manager.read()->tree.current_leaf_id;
  log->info("[Branch Summary] Navigate from {} to {}", base::debug_optional(old_leaf),
            target_id);
  const BranchToLeave branch = collect_branch_entries(manager, old_leaf, target_id);
  log->info("[Branch Summary] Found {} entries to summarize, common ancestor: {}",
            branch.entries.size(), base::debug_optional(branch.common_ancestor));

  NavigationWithSummary outcome;
  auto summary = summarize_branch(manager, branch, summarize, cancel, options);
  // Only the error is moved out; summary still counts as failed, which the check after the
  // navigation relies on.
  if (!summary) outcome.summary_error = std::move(summary).error();

  log->info("[Branch Summary] Navigating to target...");
  auto context = manager.navigate_to(target_id);
  if (!context) return std::unexpected(std::move(context).error());
  log->info("[Branch Summary] Loaded {} messages", context->size());
  // The failed request has to be tested first, since only a successful result may be dereferenced
  // to see whether it holds a text.
  if (!summary || !*summary) return outcome;

  // A branch to summarise implies a leaf to come from.
  auto made = record_summary(manager, std::move(**summary), old_leaf.value_or(std::string()));
  if (!made) return std::unexpected(std::move(made).error());
  outcome.summary = std::move(*made);
  return outcome;
}

}  // namespace vorl::core::session
