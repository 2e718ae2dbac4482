// The entry map's stamp: which changes take a new one, so that a total kept
// for an entry's path is trusted only while no change could have altered it.
#include "core/session/entry_map.hpp"

#include <functional>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "core/session/tree_test_fixtures.hpp"

namespace vorl::core::session {
namespace {

using namespace fixtures;

// r → a → b
EntryMap three_entries() {
  return map_of({label_entry("r", nullptr, 1), label_entry("a", "r", 2), label_entry("b", "a", 3)});
}

TEST(EntryMap, ChangesThatCouldAlterAPathTakeANewStamp) {
  struct Case {
    const char* name;
    std::function<void(EntryMap&)> change;
    bool new_stamp;
  };
  const Case cases[] = {
      {"an entry added under a new id", [](EntryMap& m) { EXPECT_TRUE(m.emplace("c", label_entry("c", "b", 4))); }, false},
      {"an entry put under a new id", [](EntryMap& m) { m.insert_or_assign("c", label_entry("c", "b", 4)); }, false},
      {"an add under a taken id, which adds nothing", [](EntryMap& m) { EXPECT_FALSE(m.emplace("a", label_entry("a", nullptr, 9))); }, false},
      {"an entry replaced under its id", [](EntryMap& m) { m.insert_or_assign("a", label_entry("a", "r", 9)); }, true},
      {"an entry reached to change", [](EntryMap& m) { EXPECT_NE(m.change("a"), nullptr); }, true},
      {"a missing entry reached to change", [](EntryMap& m) { EXPECT_EQ(m.change("gone"), nullptr); }, false},
      {"an entry removed", [](EntryMap& m) { EXPECT_EQ(m.erase("a"), 1U); }, true},
      {"a missing entry removed", [](EntryMap& m) { EXPECT_EQ(m.erase("gone"), 0U); }, false},
      {"entries removed by a test", [](EntryMap& m) { EXPECT_EQ(m.erase_if([](const auto& item) { return item.first != "r"; }), 2U); }, true},
      {"a test that removes none", [](EntryMap& m) { EXPECT_EQ(m.erase_if([](const auto&) { return false; }), 0U); }, false},
      {"the map emptied", [](EntryMap& m) { m.clear(); }, true},
      {"another map's copy put in its place", [](EntryMap& m) { m = three_entries(); }, true},
      {"room made", [](EntryMap& m) { m.reserve(100); }, false},
  };
  for (const Case& c : cases) {
    EntryMap map = three_entries();
    const std::uint64_t before = map.stamp();
    c.change(map);
    EXPECT_EQ(map.stamp() != before, c.new_stamp) << c.name;
    EXPECT_NE(map.stamp(), 0U) << c.name;
  }
}

// Stamps are never shared: a copy has its own (its entries keep no totals),
// a move takes its source's along with the entries that were counted under it.
TEST(EntryMap, CopiesAndMovesNeverShareAStamp) {
  EntryMap map = three_entries();
  const std::uint64_t stamp = map.stamp();
  const EntryMap copy = map;
  EXPECT_EQ(copy, map);
  EXPECT_NE(copy.stamp(), stamp);
  EXPECT_EQ(map.stamp(), stamp);

  EntryMap moved = std::move(map);
  EXPECT_EQ(moved.stamp(), stamp);
  EXPECT_NE(map.stamp(), stamp);  // NOLINT(bugprone-use-after-move): its stamp stays defined
  EntryMap assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.stamp(), stamp);
  EXPECT_NE(moved.stamp(), stamp);  // NOLINT(bugprone-use-after-move)
  EXPECT_NE(moved.stamp(), map.stamp());  // NOLINT(bugprone-use-after-move)
}

TEST(EntryMap, ReadsAndChangesTheEntryOfAnId) {
  EntryMap map = three_entries();
  EXPECT_EQ(map.size(), 3U);
  EXPECT_TRUE(map.contains("a"));
  EXPECT_EQ(map.find("gone"), map.end());
  EXPECT_EQ(map.at("b").parent_id(), std::optional<std::string>("a"));
  EXPECT_THROW((void)map.at("gone"), std::out_of_range);

  // What is reached to change forgets the count it kept.
  const SessionEntry& a = map.at("a");
  a.token_count.keep(7);
  SessionEntry* changed = map.change("a");
  ASSERT_EQ(changed, &a);
  EXPECT_FALSE(a.token_count.get());
}

}  // namespace
}  // namespace vorl::core::session
