// Building a loaded tree: cut links, one root, the newest leaf.
#include "core/session/load.hpp"

#include <map>

#include <gtest/gtest.h>

#include "core/session/path_walk.hpp"
#include "core/session/tree_test_fixtures.hpp"

namespace vorl::core::session {
namespace {

using namespace fixtures;
using Parents = std::map<std::string, std::optional<std::string>>;

// Feeds hand-made entry lists to build_entry_tree and compares the resulting tree and repair
// counts. A table covers the repairs and the choice of root and leaf, with the tree reduced to a
// map from id to parent so that one comparison checks both which entries survive and how they are
// linked. A separate test loads one very long chain to catch a walk whose cost grows with the
// square of its length.
Parents parents_of(const EntryTree& tree) {
  Parents out;
  for (const auto& [id, entry] : tree.entries) out[id] = entry.parent_id();
  return out;
}

struct LoadCase {
  const char* name;
  std::vector<SessionEntry> entries;
  Parents parents;  // after loading
  std::string root;
  std::optional<std::string> leaf;
  // Given in the rows as broken links, cycle links, adopted roots.
  LoadRepairs repairs;
};

TEST(BuildEntryTree, RepairsAndChoices) {
  // In the first row a and b name each other, so both links are cut and both entries are hung
  // under r: {0, 2, 2}. In the row where every entry is on a loop, a and b are cut as well, but a
  // becomes the root and only b is adopted: {0, 2, 1}.
  const std::vector<LoadCase> cases = {
      {"two entries naming each other",
       {label_entry("r", nullptr, 0), label_entry("a", "b", 1), label_entry("b", "a", 2)},
       {{"r", std::nullopt}, {"a", "r"}, {"b", "r"}}, "r", "b", {0, 2, 2}},
      {"an entry naming itself",
       {label_entry("r", nullptr), label_entry("s", "s", 1)},
       {{"r", std::nullopt}, {"s", "r"}}, "r", "s", {0, 1, 1}},
      {"an entry leading into a loop keeps its parent",
       {label_entry("r", nullptr), label_entry("c", "b", 1), label_entry("b", "c", 2),
        label_entry("a", "b", 3)},
       {{"r", std::nullopt}, {"c", "r"}, {"b", "r"}, {"a", "b"}}, "r", "a", {0, 2, 2}},
      {"a parent that no entry has",
       {label_entry("r", nullptr), label_entry("x", "gone", 1)},
       {{"r", std::nullopt}, {"x", "r"}}, "r", "x", {1, 0, 1}},
      {"a repeated id keeps the later line",
       {label_entry("r", nullptr), label_entry("a", "r", 1), label_entry("b", "r", 2),
        label_entry("a", "b", 3)},
       {{"r", std::nullopt}, {"b", "r"}, {"a", "b"}}, "r", "a", {0, 0, 0}},
      {"the newest tip is the leaf, not the last line",
       {label_entry("r", nullptr), label_entry("new", "r", 9), label_entry("old", "r", 1)},
       {{"r", std::nullopt}, {"new", "r"}, {"old", "r"}}, "r", "new", {0, 0, 0}},
      {"equal times: the later line wins",
       {label_entry("r", nullptr), label_entry("x", "r", 5), label_entry("y", "r", 5)},
       {{"r", std::nullopt}, {"x", "r"}, {"y", "r"}}, "r", "y", {0, 0, 0}},
      {"the session start is the root wherever it stands",
       {branch_summary_entry("s", nullptr, "left", 2),
        SessionEntry(CustomEntry{"start", std::nullopt, at(0), "session_start", {}, {}, {}}),
        label_entry("m", "start", 1)},
       {{"start", std::nullopt}, {"s", "start"}, {"m", "start"}}, "start", "s", {0, 0, 1}},
      {"every entry on a loop: the first cut one is the root",
       {label_entry("a", "b", 0), label_entry("b", "a", 1)},
       {{"a", std::nullopt}, {"b", "a"}}, "a", "b", {0, 2, 1}},
      {"no entries", {}, {}, "", std::nullopt, {0, 0, 0}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The row is const, so the builder works on a copy of its entries.
    const LoadedTree loaded = build_entry_tree(c.entries);
    EXPECT_EQ(parents_of(loaded.tree), c.parents);
    EXPECT_EQ(loaded.tree.root_id, c.root);
    EXPECT_EQ(loaded.tree.current_leaf_id, c.leaf);
    EXPECT_EQ(loaded.repairs, c.repairs);
    // Every entry reaches the root.
    for (const auto& [id, entry] : loaded.tree.entries) {
      // The path starts at the root, so its first id shows whether the entry is connected. With no
      // entries this loop does not run.
      const auto path = get_path_to(loaded.tree, id);
      ASSERT_TRUE(path);
      EXPECT_EQ(path->front(), c.root);
    }
  }
}

TEST(BuildEntryTree, LongChainLoadsInLinearTime) {
  // A quadratic walk would take minutes here.
  const int count = 200'000;
  std::vector<SessionEntry> entries;
  entries.reserve(count);
  // Kept apart from the entries, which are moved into the builder, because the checks below still
  // need the ids.
  std::vector<std::string> ids(count);
  for (int i = 0; i < count; ++i) ids[i] = "entry-" + std::to_string(i);
  entries.push_back(label_entry(ids[0], nullptr, 0));
  // Each entry names the one before it, so the chain has a single leaf, the last entry, which also
  // has the highest time.
  for (int i = 1; i < count; ++i) entries.push_back(label_entry(ids[i], ids[i - 1].c_str(), i));
  const LoadedTree loaded = build_entry_tree(std::move(entries));
  EXPECT_EQ(loaded.tree.entries.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(loaded.tree.root_id, ids[0]);
  EXPECT_EQ(loaded.tree.current_leaf_id, ids[count - 1]);
  // A sound chain must pass through without a single repair.
  EXPECT_EQ(loaded.repairs, LoadRepairs{});
}

}  // namespace
}  // namespace vorl::core::session
