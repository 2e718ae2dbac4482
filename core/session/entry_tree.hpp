// The in-memory tree of a session: every entry by id, the root and the leaf
// after which the next entry goes, and the small operations on entries that
// the session code shares. Plain values; whoever holds a tree guards it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/entry_map.hpp"
#include "core/session/records/entry.hpp"

namespace vorl::core::session {

struct EntryTree {
  std::string root_id;                         // empty only for a tree without entries
  std::optional<std::string> current_leaf_id;  // absent: the next entry hangs under the root
  EntryMap entries;
  bool operator==(const EntryTree&) const = default;
};

[[nodiscard]] std::string entry_id(const SessionEntry& entry);
[[nodiscard]] std::optional<std::string> entry_parent_id(const SessionEntry& entry);
void set_entry_parent_id(SessionEntry& entry, std::optional<std::string> parent_id);

[[nodiscard]] const SessionEntry* get_entry(const EntryMap& entries, std::string_view id);

// Inserts `entry` under its id (replacing one with the same id), makes it the
// current leaf and answers its id.
std::string add_entry_as_leaf(EntryTree& tree, SessionEntry entry);

// The ids of the entries that no entry names as its parent, in no set order.
[[nodiscard]] std::vector<std::string> find_leaf_ids(const EntryTree& tree);

// A fresh UUID version 4 in lower-case hyphenated text, for sessions and entries.
[[nodiscard]] std::string new_uuid_v4();

// The root every new session starts from: a Custom entry "session_start"
// whose content is {"session_id": session_id}, stamped now, without parent.
[[nodiscard]] SessionEntry make_session_start_entry(std::string_view session_id);
// A tree holding only `root`, without a current leaf.
[[nodiscard]] EntryTree make_single_root_tree(SessionEntry root);

}  // namespace vorl::core::session
