// Entry operations of the session tree.
#include "core/session/entry_tree.hpp"

#include <unordered_set>
#include <variant>

#include "base/rfc3339.hpp"
#include "llm/providers/uuid_v4.hpp"

namespace vorl::core::session {

// Reads and relinks single entries, adds entries to a tree, finds its leaves and builds the first
// entry of a session. A tree made from a single root has no current leaf until `add_entry_as_leaf`
// sets one. That call leaves the entry's parent as it is, so the parent must be set beforehand.
std::string entry_id(const SessionEntry& entry) { return entry.id(); }

std::optional<std::string> entry_parent_id(const SessionEntry& entry) { return entry.parent_id(); }

void set_entry_parent_id(SessionEntry& entry, std::optional<std::string> parent_id) {
  std::visit([&](auto& record) { record.parent_id = std::move(parent_id); }, entry.value);
}

const SessionEntry* get_entry(const EntryMap& entries, std::string_view id) {
  const auto found = entries.find(id);
  return found == entries.end() ? nullptr : &found->second;
}

std::string add_entry_as_leaf(EntryTree& tree, SessionEntry entry) {
  std::string id = entry.id();
  tree.entries.insert_or_assign(id, std::move(entry));
  tree.current_leaf_id = id;
  return id;
}

std::vector<std::string> find_leaf_ids(const EntryTree& tree) {
  std::unordered_set<std::string_view> parents;
  parents.reserve(tree.entries.size());
  // All parents are gathered before any entry is judged, since the map may yield a parent before
  // its child. For r → a → b the set holds r and a, which leaves b.
  for (const auto& [id, entry] : tree.entries)
    if (const auto& parent = entry.parent_id()) parents.insert(*parent);
  std::vector<std::string> leaves;
  for (const auto& [id, entry] : tree.entries)
    if (!parents.contains(id)) leaves.push_back(id);
  return leaves;
}

std::string new_uuid_v4() { return llm::providers::uuid_v4_text(); }

SessionEntry make_session_start_entry(std::string_view session_id) {
  CustomEntry start;
  start.id = new_uuid_v4();
  start.timestamp = base::utc_now();
  start.custom_type = "session_start";
  start.content = llm::JsonValue::object();
  start.content["session_id"] = std::string(session_id);
  return start;
}

EntryTree make_single_root_tree(SessionEntry root) {
  EntryTree tree;
  // The id is copied out before `root` is moved into the map.
  tree.root_id = root.id();
  tree.entries.emplace(tree.root_id, std::move(root));
  return tree;
}

}  // namespace vorl::core::session
