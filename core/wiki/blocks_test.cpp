// The block syntax, the block index and the backlink index.
#include "core/wiki/blocks.hpp"

#include <gtest/gtest.h>

#include "core/wiki/page_walk.hpp"
#include "core/wiki/wiki_test_support.hpp"

namespace vorl::core::wiki {
namespace {

namespace fs = std::filesystem;

TEST(Blocks, ParsesTheFourPatternsLineByLine) {
  const std::string text =
      "  Intro {#b-a1} and [[Page One]] [[]] \n"
      "see ((b-a1)) and ((b-b2))\r\n"
      "{{embed:\xE3\x80\x80((b-c3))}} {{embed: ((b-d4))}}\n"
      "((b-a_1)) {#b-\xC3\xA9} [[x]\n";
  const ParsedPage page = parse_wiki_page(wiki_link_patterns(), "/w/p.md", text);
  EXPECT_EQ(page.path, "/w/p.md");
  EXPECT_EQ(page.block_ids,
            (std::vector<PageMatch>{{"b-a1", "Intro {#b-a1} and [[Page One]] [[]]", 1}}));
  EXPECT_EQ(page.links,
            (std::vector<PageMatch>{{"Page One", "Intro {#b-a1} and [[Page One]] [[]]", 1}}));
  EXPECT_EQ(page.block_refs, (std::vector<PageMatch>{
                                 {"b-a1", "see ((b-a1)) and ((b-b2))", 2},
                                 {"b-b2", "see ((b-a1)) and ((b-b2))", 2},
                                 {"b-c3", "{{embed:\xE3\x80\x80((b-c3))}} {{embed: ((b-d4))}}", 3},
                                 {"b-d4", "{{embed:\xE3\x80\x80((b-c3))}} {{embed: ((b-d4))}}", 3},
                             }));
  EXPECT_EQ(page.embeds,
            (std::vector<std::pair<std::string, std::uint64_t>>{{"b-c3", 3}, {"b-d4", 3}}));
  EXPECT_EQ(
      list_block_ids("x {#b-1} {#b-2}\n\n{#b-3}"),
      (std::vector<std::pair<std::string, std::uint64_t>>{{"b-1", 1}, {"b-2", 1}, {"b-3", 3}}));
}

TEST(Blocks, StripsOnlyAnIdentifierThatEndsTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"Some text {#b-a1b2c3d4}", "Some text"},
      {"two {#b-1} {#b-2}", "two {#b-1}"},
      {"trailing {#b-1}  ", "trailing {#b-1}  "},
      {"{#b-1} in the middle", "{#b-1} in the middle"},
      {"{#b-1}", ""},
      {"tab\t{#b-x}", "tab"},
      {"no id", "no id"},
  };
  for (const auto& [line, stripped] : cases) EXPECT_EQ(strip_block_id(line), stripped) << line;
}

class BlockIndexTest : public test_support::WikiTest {};

TEST_F(BlockIndexTest, IndexesEveryIdentifierWithItsPreview) {
  const std::string long_text = std::string(120, 'x');
  write("concepts/a.md",
        "First line {#b-a1b2c3d4}\n"
        "pair {#b-p1} {#b-p2}\n"
        "spaces {#b-s1}   \n"
        "{#b-m1} in the middle\n"
        "{#b-alone}\n"
        "bad {#b-a_1} {#b-\xC3\xA9} {#b-}\n" +
            long_text + " {#b-long}\n");
  const BlockIndex index = build_block_index(root_);
  const fs::path page = root_ / "concepts/a.md";
  const std::vector<BlockInfo> expected = {
      {"b-a1b2c3d4", page, 1, "First line"},      {"b-p1", page, 2, "pair {#b-p1}"},
      {"b-p2", page, 2, "pair {#b-p1}"},          {"b-s1", page, 3, "spaces {#b-s1}"},
      {"b-m1", page, 4, "{#b-m1} in the middle"}, {"b-alone", page, 5, ""},
      {"b-long", page, 7, std::string(100, 'x')},
  };
  EXPECT_EQ(index.size(), expected.size());
  for (const BlockInfo& info : expected) {
    ASSERT_TRUE(index.contains(info.id)) << info.id;
    EXPECT_EQ(index.at(info.id), info);
  }
}

TEST_F(BlockIndexTest, TheLastPageInWalkOrderWinsAndBadPagesAreSkipped) {
  write("pages/one.md", "one {#b-same}\n");
  write("pages/two.md", "two {#b-same}\n");
  write("pages/latin1.md", "caf\xE9 {#b-latin} ((b-latin))\n");
  fs::path last;
  walk_wiki_pages(root_, [&](const WalkedPage& page) {
    if (page.text.find("b-same") != std::string_view::npos) last = page.path();
  });
  const BlockIndex index = build_block_index(root_);
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index.at("b-same").path, last);
  EXPECT_TRUE(find_backlinks(root_).empty());
  EXPECT_TRUE(build_block_index(root_ / "missing").empty());
}

TEST_F(BlockIndexTest, BacklinksKeepLineAndMatchOrder) {
  write("pages/refs.md",
        "head\n"
        "  twice ((b-1)) and ((b-1))  \n"
        "{{embed: ((b-1))}}\n"
        "dangling ((b-nowhere)) {{embed:((b-x))}}\n"
        "nested (((b-3)))\n"
        "cut off ((b");
  const BacklinkIndex index = find_backlinks(root_);
  const fs::path page = root_ / "pages/refs.md";
  EXPECT_EQ(index.at("b-1"), (std::vector<Backlink>{
                                 {page, 2, "b-1", "twice ((b-1)) and ((b-1))"},
                                 {page, 2, "b-1", "twice ((b-1)) and ((b-1))"},
                                 {page, 3, "b-1", "{{embed: ((b-1))}}"},
                             }));
  EXPECT_EQ(index.at("b-nowhere").size(), 1u);
  EXPECT_EQ(index.at("b-x").front().context, "dangling ((b-nowhere)) {{embed:((b-x))}}");
  EXPECT_EQ(index.at("b-3"), (std::vector<Backlink>{{page, 5, "b-3", "nested (((b-3)))"}}));
  EXPECT_FALSE(index.contains("b-2"));
}

}  // namespace
}  // namespace vorl::core::wiki
