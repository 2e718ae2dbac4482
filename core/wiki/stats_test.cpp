// The statistics record.
#include "core/wiki/stats.hpp"

#include <gtest/gtest.h>

#include "core/wiki/wiki_test_support.hpp"

namespace vorl::core::wiki {
namespace {

namespace fs = std::filesystem;

class StatsTest : public test_support::WikiTest {};

TEST_F(StatsTest, CountsDirectEntriesAndWhetherRawNeedsCompiling) {
  const struct {
    int raw, concepts;
    bool needs;
  } cases[] = {{3, 2, true}, {3, 3, false}, {0, 0, false}, {1, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.raw) + " raw, " + std::to_string(c.concepts) + " concepts");
    // The cases share one wiki, so leftovers must go: the three concepts of the second case would
    // otherwise still be there in the third.
    fs::remove_all(root_ / "raw");
    fs::remove_all(root_ / "concepts");
    // Only raw is made again. With no concepts to write, that folder stays absent, so the last two
    // cases also cover a missing folder counting 0.
    fs::create_directories(root_ / "raw");
    for (int i = 0; i < c.raw; ++i) write("raw/r" + std::to_string(i) + ".pdf", "");
    for (int i = 0; i < c.concepts; ++i) write("concepts/c" + std::to_string(i) + ".md", "");
    const auto stats = scan_wiki_stats(root_);
    // Stops the test before a failed result is dereferenced.
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->raw_files, static_cast<std::uint64_t>(c.raw));
    EXPECT_EQ(stats->needs_compilation, c.needs);
  }
}

TEST_F(StatsTest, WhatCountsWhere) {
  // The same identifier twice adds one; with b-2, b-3 and b-4 below the total is 4.
  write("daily/2025-03-07.md", "{#b-1}\n{#b-1}\n");
  write("concepts/a.md", "");
  write("concepts/notes.txt", "");
  write("concepts/upper.MD", "");
  // A folder, yet counted by its name: a.md and x.md make the 2 concepts, while notes.txt and
  // upper.MD are left out.
  fs::create_directories(root_ / "concepts/x.md");
  // Too deep to count as a concept, but its identifier still counts.
  write("concepts/sub/deep.md", "{#b-2}\n");
  write("sources/s.md", "");
  write("pages/p.md", "{#b-3}\n");
  write("raw/notes.md", "{#b-4}\n");
  write("raw/file.pdf", "");
  fs::create_directories(root_ / "raw/20250307_142501_docs");
  // Of the three links only this one counts, since its target lies inside the wiki. With notes.md
  // and file.pdf that makes 3 raw files.
  fs::create_symlink("file.pdf", root_ / "raw/inside-link");
  fs::create_symlink(outside_ / "outside.md", root_ / "raw/outside-link");
  fs::create_symlink("gone", root_ / "raw/dangling");
  const auto stats = scan_wiki_stats(root_);
  ASSERT_TRUE(stats.has_value());
  // The total is 1 + 2 + 1 + 1 = 5 and leaves raw out; 2 concepts against 3 raw files set
  // needs_compilation.
  EXPECT_EQ(*stats, (WikiStats{.total_pages = 5,
                               .daily_notes = 1,
                               .concepts = 2,
                               .sources = 1,
                               .pages = 1,
                               .raw_files = 3,
                               .total_block_ids = 4,
                               .needs_compilation = true}));
  EXPECT_EQ(scan_wiki_stats(root_ / "missing").value(), WikiStats{});
}

TEST_F(StatsTest, AFolderThatCannotBeListedEndsTheScan) {
  fs::remove_all(root_ / "sources");
  // A plain file where a folder belongs makes listing fail with an error other than a missing
  // folder, which would count 0.
  write("sources", "a file");
  EXPECT_EQ(scan_wiki_stats(root_).error(),
            "Failed to read directory: Not a directory (os error 20)");
  // The page folders are counted before raw, so the failing sources must go first, or its error
  // would be reported again.
  fs::remove(root_ / "sources");
  fs::remove_all(root_ / "raw");
  write("raw", "a file");
  EXPECT_EQ(scan_wiki_stats(root_).error(),
            "Failed to read raw directory: Not a directory (os error 20)");
}

}  // namespace
}  // namespace vorl::core::wiki
