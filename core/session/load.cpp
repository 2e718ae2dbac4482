// Link repair, root and leaf choice for a loaded session.
#include "core/session/load.hpp"

#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "base/log.hpp"
#include "base/log_forms.hpp"
#include "core/session/mappings.hpp"

namespace vorl::core::session {
namespace {

using Index = std::uint32_t;
constexpr Index kNone = std::numeric_limits<Index>::max();

spdlog::logger& load_log() {
  static const auto logger = base::log::get("vorl_ai_core::session::manager");
  return *logger;
}

bool is_session_start(const SessionEntry& entry) {
  const auto* custom = entry.get_if<CustomEntry>();
  return custom != nullptr && custom->custom_type == "session_start";
}

// The links as read: for every id the position of its last entry, and for
// those entries the position of their parent's last entry.
struct LinkIndex {
  // Views into the entries' ids: valid until an entry is moved away.
  std::unordered_map<std::string_view, Index> last;
  std::vector<Index> parent;  // kNone: no parent, or one that is not loaded
  std::vector<bool> survives;  // no later entry has the same id

  explicit LinkIndex(const std::vector<SessionEntry>& entries)
      : parent(entries.size(), kNone), survives(entries.size(), false) {
    last.reserve(entries.size());
    for (Index i = 0; i < entries.size(); ++i) last.insert_or_assign(entries[i].id(), i);
    for (Index i = 0; i < entries.size(); ++i) {
      survives[i] = last.find(entries[i].id())->second == i;
      if (const auto& p = entries[i].parent_id())
        if (auto found = last.find(*p); found != last.end()) parent[i] = found->second;
    }
  }
};

// Marks the entries that lie on a loop of parent links. Each chain is walked
// once, stamped with its start, so the whole pass is linear.
std::vector<bool> entries_on_loops(const LinkIndex& links, const std::vector<SessionEntry>& entries) {
  std::vector<Index> stamp(entries.size(), kNone);
  std::vector<bool> on_loop(entries.size(), false);
  for (Index start = 0; start < entries.size(); ++start) {
    if (stamp[start] != kNone || !links.survives[start]) continue;
    Index at = start;
    while (at != kNone && stamp[at] == kNone) {
      stamp[at] = start;
      at = links.parent[at];
    }
    if (at == kNone || stamp[at] != start) continue;
    const Index loop_start = at;
    do {
      on_loop[at] = true;
      at = links.parent[at];
    } while (at != loop_start);
  }
  return on_loop;
}

// The walk from the entry's parent, for an entry that a later one with the
// same id replaces: does it come back to the entry's id?
bool walk_returns(const LinkIndex& links, const std::vector<SessionEntry>& entries, Index i) {
  const std::string_view own = entries[i].id();
  std::unordered_set<Index> visited;
  Index at = links.last.at(*entries[i].parent_id());
  while (at != kNone) {
    if (entries[at].id() == own) return true;
    if (!visited.insert(at).second) return false;
    at = links.parent[at];
  }
  return false;
}

LoadRepairs cut_bad_links(std::vector<SessionEntry>& entries, const LinkIndex& links,
                          std::vector<bool>& had_parent) {
  const std::vector<bool> on_loop = entries_on_loops(links, entries);
  LoadRepairs repairs;
  std::vector<Index> cuts;
  for (Index i = 0; i < entries.size(); ++i) {
    const auto& parent = entries[i].parent_id();
    had_parent[i] = parent.has_value();
    if (!parent) continue;
    if (!links.last.contains(*parent)) {
      load_log().warn("[SESSION_LOAD] Entry {} has broken parent_id {}, setting to None",
                 entries[i].id(), *parent);
      ++repairs.broken_links;
      cuts.push_back(i);
    } else if (links.survives[i] ? on_loop[i] : walk_returns(links, entries, i)) {
      load_log().warn("[SESSION_LOAD] Entry {} would create cycle via parent_id {}, setting to None",
                 entries[i].id(), *parent);
      ++repairs.cycle_links;
      cuts.push_back(i);
    }
  }
  // Cut only now: the walks above follow the links as read.
  for (const Index i : cuts) set_entry_parent_id(entries[i], std::nullopt);
  if (repairs.broken_links > 0)
    load_log().warn("[SESSION_LOAD] Fixed {} entries with broken parent_id chains", repairs.broken_links);
  if (repairs.cycle_links > 0)
    load_log().warn("[SESSION_LOAD] Fixed {} entries with cycle references", repairs.cycle_links);
  return repairs;
}

Index choose_root(const std::vector<SessionEntry>& entries, const LinkIndex& links,
                  const std::vector<bool>& had_parent) {
  Index first_original = kNone;
  Index first_repaired = kNone;
  for (Index i = 0; i < entries.size(); ++i) {
    if (entries[i].parent_id() || !links.survives[i]) continue;
    if (!had_parent[i] && is_session_start(entries[i])) return i;
    if (!had_parent[i] && first_original == kNone) first_original = i;
    if (had_parent[i] && first_repaired == kNone) first_repaired = i;
  }
  return first_original != kNone ? first_original : first_repaired;
}

std::uint32_t adopt_other_roots(std::vector<SessionEntry>& entries, const LinkIndex& links,
                                Index root) {
  std::uint32_t adopted = 0;
  const std::string root_id = entries[root].id();
  for (Index i = 0; i < entries.size(); ++i) {
    if (i == root || entries[i].parent_id() || !links.survives[i]) continue;
    load_log().warn("[SESSION_LOAD] Entry {} has no parent, attaching it to root {}", entries[i].id(),
               root_id);
    set_entry_parent_id(entries[i], root_id);
    ++adopted;
  }
  return adopted;
}

// Leaves in file order, so that a tie of timestamps goes to the later line.
// A parent is found by the id it names, so this runs after every repair.
std::vector<std::string> leaf_candidates(const std::vector<SessionEntry>& entries,
                                         const LinkIndex& links) {
  std::vector<bool> has_child(entries.size(), false);
  for (Index i = 0; i < entries.size(); ++i) {
    if (!links.survives[i]) continue;
    if (const auto& parent = entries[i].parent_id())
      if (auto found = links.last.find(*parent); found != links.last.end())
        has_child[found->second] = true;
  }
  std::vector<std::string> leaves;
  for (Index i = 0; i < entries.size(); ++i)
    if (links.survives[i] && !has_child[i]) leaves.push_back(entries[i].id());
  return leaves;
}

}  // namespace

LoadedTree build_entry_tree(std::vector<SessionEntry> entries) {
  LoadedTree loaded;
  const LinkIndex links(entries);
  std::vector<bool> had_parent(entries.size(), false);
  loaded.repairs = cut_bad_links(entries, links, had_parent);

  const Index root = choose_root(entries, links, had_parent);
  if (root != kNone) {
    loaded.repairs.adopted_roots = adopt_other_roots(entries, links, root);
    loaded.tree.root_id = entries[root].id();
    load_log().info("[SESSION_LOAD] Updated root_id to {}", loaded.tree.root_id);
  }
  std::vector<std::string> leaves = leaf_candidates(entries, links);

  EntryMap& map = loaded.tree.entries;
  map.reserve(entries.size());
  for (Index i = 0; i < entries.size(); ++i) {
    if (!links.survives[i]) continue;
    std::string key = entries[i].id();
    map.emplace(std::move(key), std::move(entries[i]));
  }
  if (!map.empty()) {
    load_log().info("[SESSION_LOAD] Found {} leaf nodes: {}", leaves.size(), base::debug_quoted_list(leaves));
    loaded.tree.current_leaf_id = find_latest_entry(leaves, map);
  }
  return loaded;
}

}  // namespace vorl::core::session
