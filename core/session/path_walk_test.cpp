// The path walk: root-first order, missing ancestors, loops of parent links.
#include "core/session/path_walk.hpp"

#include <gtest/gtest.h>

#include "core/session/tree_test_fixtures.hpp"

namespace vorl::core::session {
namespace {

using namespace fixtures;
using Path = std::vector<std::string>;

// Runs the upward path walk over small hand-made trees, one table row per shape. A row with a path
// expects success and that exact root-first order; a row without one expects failure with the
// given error text. Rows cover plain chains, loops, and ids missing at the target or further up.
struct WalkCase {
  const char* name;
  std::vector<SessionEntry> entries;
  std::string target;
  std::optional<Path> path;  // none: fails
  std::string error = "";
};

TEST(PathWalk, Cases) {
  const std::vector<WalkCase> cases = {
      {"root alone", {label_entry("r", nullptr)}, "r", Path{"r"}},
      {"chain", {label_entry("r", nullptr), label_entry("a", "r"), label_entry("b", "a")}, "b",
       Path{"r", "a", "b"}},
      {"loop above the target stops before the repeated entry",
       {label_entry("a", "b"), label_entry("b", "a"), label_entry("t", "a")}, "t",
       Path{"b", "a", "t"}},
      {"self loop", {label_entry("s", "s")}, "s", Path{"s"}},
      {"empty map", {}, "x", std::nullopt, "Session error: Entry x not found"},
      {"missing target", {label_entry("r", nullptr)}, "x", std::nullopt,
       "Session error: Entry x not found"},
      {"missing grandparent names the grandparent",
       {label_entry("p", "gone"), label_entry("c", "p")}, "c", std::nullopt,
       "Session error: Entry gone not found"},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The navigator holds a reference to this map, so the map must be a named local that outlives
    // the walk.
    const EntryMap entries = map_of(c.entries);
    const auto path = TreeNavigator(entries).get_path_to(c.target);
    if (c.path) {
      // A failed ASSERT leaves the whole test, so later rows do not run; the trace above tells
      // which row stopped it.
      ASSERT_TRUE(path) << path.error().to_string();
      EXPECT_EQ(*path, *c.path);
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().to_string(), c.error);
    }
  }
}

}  // namespace
}  // namespace vorl::core::session
