// The block syntax, the block index and the backlink index.
#include "core/wiki/blocks.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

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
  // `[[]]` gives no link, since the pattern wants at least one character inside, yet it stays in
  // the context, which is the whole trimmed line.
  EXPECT_EQ(page.links,
            (std::vector<PageMatch>{{"Page One", "Intro {#b-a1} and [[Page One]] [[]]", 1}}));
  // The reference pattern also matches inside embeds, so b-c3 and b-d4 are expected here and again
  // among the embeds.
  EXPECT_EQ(page.block_refs, (std::vector<PageMatch>{
                                 {"b-a1", "see ((b-a1)) and ((b-b2))", 2},
                                 {"b-b2", "see ((b-a1)) and ((b-b2))", 2},
                                 {"b-c3", "{{embed:\xE3\x80\x80((b-c3))}} {{embed: ((b-d4))}}", 3},
                                 {"b-d4", "{{embed:\xE3\x80\x80((b-c3))}} {{embed: ((b-d4))}}", 3},
                             }));
  EXPECT_EQ(page.embeds,
            (std::vector<std::pair<std::string, std::uint64_t>>{{"b-c3", 3}, {"b-d4", 3}}));
  // The second line begins at byte 16 and the third identifier at 17. The one line feed between
  // them takes the number from 1 to 1 + 1 + 1 = 3, so the empty line counts although nothing in it
  // is visited.
  EXPECT_EQ(
      list_block_ids("x {#b-1} {#b-2}\n\n{#b-3}"),
      (std::vector<std::pair<std::string, std::uint64_t>>{{"b-1", 1}, {"b-2", 1}, {"b-3", 3}}));
}

TEST(Blocks, StripsOnlyAnIdentifierThatEndsTheLine) {
  // Where a byte above ASCII stands before the white space (no-break, ideographic, caf),
  // without_trailing_id gives nothing and the regex decides; the byte scan settles the rest. In
  // "nested" the scan back from the last brace passes only "1" and finds "{#b-" right before it,
  // so the outer opening stays.
  const std::pair<const char*, const char*> cases[] = {
      {"Some text {#b-a1b2c3d4}", "Some text"},
      {"two {#b-1} {#b-2}", "two {#b-1}"},
      {"trailing {#b-1}  ", "trailing {#b-1}  "},
      {"{#b-1} in the middle", "{#b-1} in the middle"},
      {"{#b-1}", ""},
      {"tab\t{#b-x}", "tab"},
      {"no id", "no id"},
      {"feeds \v\f{#b-1}", "feeds"},
      {"no-break\xC2\xA0{#b-1}", "no-break"},
      {"ideographic\xE3\x80\x80 {#b-1}", "ideographic"},
      {"caf\xC3\xA9 {#b-1}", "caf\xC3\xA9"},
      {"return {#b-1}\r", "return {#b-1}\r"},
      {"nested {#b-{#b-1}", "nested {#b-"},
      {"underscore {#b-a_1}", "underscore {#b-a_1}"},
      {"empty {#b-}", "empty {#b-}"},
      {"two braces {#b-1}}", "two braces {#b-1}}"},
      {"}", "}"},
  };
  for (const auto& [line, stripped] : cases) EXPECT_EQ(strip_block_id(line), stripped) << line;
}

class BlockIndexTest : public test_support::WikiTest {};

// Marks at every distance from a page's start and from each other, among
// parentheses and braces that open nothing and runs of lines without marks,
// and cut off at the end.
std::string marks_everywhere() {
  std::string text;
  for (int at = 0; at < 40; ++at) {
    // Growing runs shift the marks against the sixteen-byte blocks of find_marker. At 3 this gives
    // three braces, "((b-r3))", three spaces, "x{#b-i3}" and "\r\n", and the loop below then adds
    // 3 * 7 = 21 plain lines.
    text += std::string(static_cast<std::size_t>(at), at % 2 == 0 ? '(' : '{') + "((b-r" +
            std::to_string(at) + "))" + std::string(static_cast<std::size_t>(at % 7), ' ') +
            "x{#b-i" + std::to_string(at) + "}" + (at % 3 == 0 ? "\r\n" : "\n");
    for (int plain = 0; plain < at % 4 * 7; ++plain) text += plain % 2 == 0 ? "a\n" : "\n";
  }
  // The first two lines match b-1, b-2 and b-4 as references and b-5, b-6 and b-7 as identifiers;
  // their other marks are empty, unclosed or hold an underscore. The last line has no line feed,
  // so its marks run to the end of the text.
  text +=
      "(((((b-1))((b-2)) ((b-)) ((b-3) ((b-a_1)) (\xC3\xA9((b-4)))\n"
      "{#b-{#b-5}} {#b-6}{#b-7} {#b-} {#b-8\n"
      "\n\n" + std::string(300, 'y') + " ((b-9)) {#b-9}\n"
      "((b-10)) at the end ((b-11))";
  return text;
}

TEST_F(BlockIndexTest, TheIndexesFindWhatThePatternsFindWhereverTheMarksFall) {
  const std::string text = marks_everywhere();
  write("pages/marks.md", text);
  const ParsedPage parsed = parse_wiki_page(wiki_link_patterns(), "marks.md", text);
  // The loop gives 40 of each kind; the tail adds 3 + 1 + 2 references and 3 + 1 identifiers.
  // Fixed totals keep the comparisons below from passing on two empty results.
  ASSERT_EQ(parsed.block_refs.size(), 46u);
  ASSERT_EQ(parsed.block_ids.size(), 44u);

  std::vector<std::pair<std::string, std::uint64_t>> ids;
  for (const PageMatch& match : parsed.block_ids) ids.emplace_back(match.value, match.line);
  EXPECT_EQ(list_block_ids(text), ids);
  const BlockIndex blocks = build_block_index(root_);
  // Equal sizes hold only while no identifier repeats in the text, because the index keeps one
  // entry for each.
  EXPECT_EQ(blocks.size(), ids.size());
  for (const PageMatch& match : parsed.block_ids) {
    ASSERT_TRUE(blocks.contains(match.value)) << match.value;
    EXPECT_EQ(blocks.at(match.value).line, match.line) << match.value;
  }

  const BacklinkIndex backlinks = find_backlinks(root_);
  // Grouped in parse order, so comparing the vectors checks the order of the backlinks as well as
  // their content.
  std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>> refs;
  for (const PageMatch& match : parsed.block_refs) {
    refs[match.value].emplace_back(match.line, match.context);
  }
  EXPECT_EQ(backlinks.size(), refs.size());
  for (const auto& [id, expected] : refs) {
    ASSERT_TRUE(backlinks.contains(id)) << id;
    std::vector<std::pair<std::uint64_t, std::string>> found;
    for (const Backlink& link : backlinks.at(id)) {
      found.emplace_back(link.source_line, link.context);
    }
    EXPECT_EQ(found, expected) << id;
  }
}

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
  // BlockInfo keeps its path as a string; this one converts to its native text in the entries
  // below.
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
  // A lone \xE9 is not valid UTF-8, so the walk should leave this page out. It holds the only
  // reference in the folder, which is why the backlinks must come out empty.
  write("pages/latin1.md", "caf\xE9 {#b-latin} ((b-latin))\n");
  fs::path last;
  // Learns the order from the walk itself instead of assuming one by name: each page with the
  // identifier overwrites `last`, just as insert_or_assign does in the index.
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
  // No page defines this identifier; a reference is indexed without looking for its target.
  EXPECT_EQ(index.at("b-nowhere").size(), 1u);
  EXPECT_EQ(index.at("b-x").front().context, "dangling ((b-nowhere)) {{embed:((b-x))}}");
  // With three parentheses the marker matches from the second one, and the context still keeps all
  // of them.
  EXPECT_EQ(index.at("b-3"), (std::vector<Backlink>{{page, 5, "b-3", "nested (((b-3)))"}}));
  EXPECT_FALSE(index.contains("b-2"));
}

}  // namespace
}  // namespace vorl::core::wiki
