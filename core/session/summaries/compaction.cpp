// Compaction around the manager's tree lock and the atomic file rewrite.
#include "core/session/summaries/compaction.hpp"

#include <string>
#include <unordered_set>
#include <vector>

#include "base/log.hpp"
#include "core/session/summaries/branch_entries.hpp"
#include "base/log_forms.hpp"
#include "core/session/mappings.hpp"
#include "core/session/navigation.hpp"
#include "core/session/path_walk.hpp"
#include "core/session/token_count.hpp"

namespace vorl::core::session {
namespace {

constexpr std::string_view kCompactionLog = "vorl_ai_core::session::compaction";

using base::short_text;

// Every entry left whose parent was removed, whatever its branch.
void adopt_orphans(EntryMap& entries, const std::unordered_set<std::string>& removed,
                          const std::string& new_parent) {
  auto log = base::log::get(kCompactionLog);
  std::vector<std::string> orphans;
  for (const auto& [id, entry] : entries) {
    const auto& parent = entry.parent_id();
    if (!parent || !removed.contains(*parent)) continue;
    log->warn("[Compaction] Entry {} has orphaned parent {}, linking to compaction entry",
              short_text(id), short_text(*parent));
    orphans.push_back(id);
  }
  for (const std::string& id : orphans) set_entry_parent_id(*entries.change(id), new_parent);
  if (const std::size_t adopted = orphans.size(); adopted > 0) log->warn("[Compaction] Fixed {} entries with orphaned parent_ids", adopted);
}

// The context of the path to the current leaf, as a load of the file builds it.
std::vector<llm::Message> compacted_branch_context(const EntryTree& tree) {
  if (!tree.current_leaf_id) return {};
  auto path = get_path_to(tree, *tree.current_leaf_id);
  if (!path) return {};
  return build_context(*path, tree.entries);
}

std::uint64_t estimate_compacted_messages(std::span<const llm::Message> messages) {
  return sum_message_token_estimates(messages, 0);
}

}  // namespace

std::uint64_t compaction_context_window(const SessionManager& manager) {
  const auto& model = manager.model();
  if (model && model->context_window > 0) return model->context_window;
  return manager.default_context_window();
}

SaveChanges place_compaction_entry(EntryTree& tree, std::span<const SessionEntry> summarised,
                                   CompactionEntry entry) {
  auto log = base::log::get(kCompactionLog);
  SaveChanges changes;
  std::unordered_set<std::string> removed;
  for (const SessionEntry& gone : summarised) {
    log->debug("[Compaction] Removing entry: {}", short_text(gone.id()));
    tree.entries.erase(gone.id());
    removed.insert(gone.id());
    changes.dropped.push_back(gone.id());
  }
  const std::string id = entry.id;
  adopt_orphans(tree.entries, removed, id);
  // The summary stands where the summarised entries stood, so a reload and a
  // later compaction read it before the kept entries.
  if (removed.contains(tree.root_id) || !tree.entries.contains(tree.root_id)) {
    entry.parent_id.reset();
    tree.root_id = id;
  } else {
    entry.parent_id = tree.root_id;
  }
  log->debug("[Compaction] Adding compaction entry: {}", short_text(id));
  tree.entries.insert_or_assign(id, SessionEntry(std::move(entry)));
  if (!tree.current_leaf_id || removed.contains(*tree.current_leaf_id)) tree.current_leaf_id = id;
  log->debug("[Compaction] Tree now has {} entries", tree.entries.size());
  changes.orphans_parent = id;
  return changes;
}

std::expected<std::optional<CompactionResult>, CoreError> compact(
    SessionManager& manager, bool force, const config::CompactionSettings& settings,
    const base::CancelToken& cancel, const SummaryRequestOptions& options) {
  auto log = base::log::get(kCompactionLog);
  log->info("[Compaction] Starting compaction check (force={})...", force);
  auto branch = copy_current_branch(manager);
  if (!branch) return std::unexpected(std::move(branch).error());
  if (!*branch) {
    log->info("[Compaction] No current leaf, skipping");
    return std::nullopt;
  }
  const std::vector<SessionEntry>& path = **branch;
  const CompactionCheck check = plan_compaction(path, compaction_context_window(manager), settings,
                                                force, estimate_entry_tokens);
  if (!check.outcome) return std::nullopt;
  const CompactionPlan& plan = *check.outcome;
  const auto summarised = std::span(path).first(plan.cut);

  auto summary =
      summarize_for_compaction(summarised, manager.model(), manager.api_key(), cancel, options);
  if (!summary) return std::unexpected(std::move(summary).error());
  PreparedCompaction prepared = prepare_compaction(plan, std::move(*summary));
  {
    auto open = manager.write();
    // The change is made on a copy, which takes the open session's place once
    // the file holds it: a failed rewrite leaves tree and record as they were,
    // with no debt that would drop the summarised lines at the next write.
    OpenSession changed = *open;
    const SaveChanges changes =
        place_compaction_entry(changed.tree, summarised, std::move(prepared.entry));
    if (auto saved = manager.save_session(changed, changes); !saved)
      return std::unexpected(std::move(saved).error());
    set_compacted_messages(prepared.result, compacted_branch_context(changed.tree),
                           estimate_compacted_messages);
    std::swap(*open, changed);
  }
  log->info("[Compaction] Compact completed, current estimated tokens: {}",
            prepared.result.tokens_after);
  return std::move(prepared.result);
}

}  // namespace vorl::core::session
