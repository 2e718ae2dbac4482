// Message sizes, the quick context estimate, the parent map and the choice
// of the newest entry.
#include "core/session/mappings.hpp"

#include <gtest/gtest.h>

#include "core/session/path_walk.hpp"
#include "core/session/tree_test_fixtures.hpp"

namespace vorl::core::session {
namespace {

using namespace fixtures;

// Checks the size and estimate functions against totals worked out by hand. The inputs are short
// strings, so that rounding, byte counting and the flat charge per entry kind each change the
// result. The leaf path cases run twice, once through the direct walk and once over the path built
// by get_path_to, and both must agree. The last two tests fix what happens with equal timestamps,
// ids without an entry and repeated ids.
llm::Message with_blocks(std::vector<llm::ContentBlock> blocks) {
  llm::Message message;
  message.content = std::move(blocks);
  return message;
}

// Rounding happens per message, before adding: 7 bytes give 1, so two such messages give 2,
// whereas dividing the joined 14 bytes would give 3. With an empty list the start value comes back
// untouched.
TEST(MessageSizes, EstimatesDivideEachMessageOnItsOwn) {
  const std::vector<llm::Message> none;
  EXPECT_EQ(sum_message_token_estimates(none, 5), 5u);
  EXPECT_EQ(sum_message_text_lengths(none, 5), 5u);

  const std::vector<llm::Message> one = {with_blocks({text_block("1234567")})};
  EXPECT_EQ(sum_message_token_estimates(one, 0), 1u);
  EXPECT_EQ(sum_message_text_lengths(one, 0), 7u);
  const std::vector<llm::Message> two = {one[0], one[0]};
  EXPECT_EQ(sum_message_token_estimates(two, 0), 2u);
  EXPECT_EQ(sum_message_text_lengths(two, 0), 14u);
  EXPECT_EQ(sum_message_token_estimates(std::vector{with_blocks({})}, 0), 0u);
}

TEST(MessageSizes, BlocksMeasureTheirTextForms) {
  llm::ContentBlock::ToolCall call;
  call.name = "bash";
  call.arguments = llm::JsonValue::parse(R"({"a":1})");
  struct Case {
    llm::ContentBlock block;
    std::uint64_t length;
  };
  // The lengths are bytes of the text form, not characters: the single letter of the last case
  // counts 2 because UTF-8 needs two bytes for it. An image costs the 7 bytes of its marker,
  // however long its data is.
  const std::vector<Case> cases = {
      {llm::ContentBlock::Thinking{"abc", std::nullopt}, 24},  // 10 + 3 + 11
      {llm::ContentBlock::Image{"AAAA", "image/png", std::nullopt}, 7},  // [Image]
      {call, std::string("ToolCall(bash: {\"a\":1})").size()},
      {text_block("ü"), 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_text_length(std::vector{c.block}), c.length);
    // Ties the measured length to the rendered string, so a change to the text form of a block
    // must be matched in the length function.
    EXPECT_EQ(content_text_length(std::vector{c.block}),
              llm::content_block_to_text(c.block).size());
  }
}

TEST(ContextEstimate, CountsByEntryKind) {
  // A bash message sits in a message entry but is neither user, assistant nor tool result, so it
  // adds 0 rather than its text or the flat 50.
  MessageEntry bash{"b", std::nullopt, at(0), bash_message("ls")};
  const EntryMap entries = map_of({
      user_entry("u", nullptr, 0, std::string(40, 'x')),
      label_entry("l", "u"),
      bash,
      compaction_entry("c", nullptr, std::string(9, 's'), 999'999),
      branch_summary_entry("s", nullptr, std::string(4000, 's')),
  });
  const std::vector<std::string> path = {"u", "l", "b"};
  // 40 bytes / 4 = 10 for the user entry, 50 for the label, 0 for the bash message.
  EXPECT_EQ(estimate_context_tokens(path, entries, 0), 60u);
  const std::vector<std::string> summaries = {"c", "s", "missing"};
  // The compaction adds 9 / 4 = 2 and its 999'999 plays no part; the branch summary adds the flat
  // 50 despite its 4000 bytes; the missing id adds nothing.
  EXPECT_EQ(estimate_context_tokens(summaries, entries, 1), 1u + 2u + 50u);
}

TEST(ContextEstimate, TheLeafPathWalkGivesTheFiguresOfTheBuiltPath) {
  struct Case {
    const char* name;
    std::vector<SessionEntry> entries;
    std::optional<std::string> leaf;
    std::uint64_t expected;
  };
  // A broken chain gives 0 for the whole path, not a partial sum: the missing parent case has 10 +
  // 50 on its way up and still expects 0. In a loop each entry counts once, so three labels give
  // 150 whether or not the leaf belongs to the loop.
  const std::vector<Case> cases = {
      {"no leaf", {user_entry("a", nullptr)}, std::nullopt, 0},
      {"model change and 8 bytes", {label_entry("m", nullptr), user_entry("u", "m", 0, "12345678")}, "u", 52},
      {"a branch off the path", {user_entry("a", nullptr, 0, std::string(40, 'x')), label_entry("b", "a"),
                                  label_entry("c", "a")}, "c", 60},
      {"a parent missing", {user_entry("a", "gone", 0, std::string(40, 'x')), label_entry("b", "a")}, "b", 0},
      {"the leaf missing", {label_entry("a", nullptr)}, "gone", 0},
      {"a loop", {label_entry("a", "c"), label_entry("b", "a"), label_entry("c", "b")}, "c", 150},
      {"a loop below the leaf", {label_entry("a", "b"), label_entry("b", "a"), label_entry("c", "b")}, "c", 150},
  };
  for (const Case& c : cases) {
    EntryTree tree;
    tree.entries = map_of(c.entries);
    tree.current_leaf_id = c.leaf;
    EXPECT_EQ(estimate_leaf_path_tokens(tree), c.expected) << c.name;
    // Without a leaf there is no id to build a path from, so only the direct walk is checked.
    if (!c.leaf) continue;
    auto path = get_path_to(tree, *c.leaf);
    EXPECT_EQ(path ? estimate_context_tokens(*path, tree.entries, 0) : 0, c.expected) << c.name;
  }
}

TEST(FindLatestEntry, NewestWinsAndTiesGoToTheLaterCandidate) {
  const EntryMap entries = map_of({label_entry("old", nullptr, 1), label_entry("new", nullptr, 5),
                                   label_entry("also-new", nullptr, 5)});
  using Ids = std::vector<std::string>;
  // Both candidates carry timestamp 5, so swapping their order swaps the answer; the position in
  // the candidate list decides, not the order of the entry map.
  EXPECT_EQ(find_latest_entry(Ids{"new", "also-new"}, entries), "also-new");
  EXPECT_EQ(find_latest_entry(Ids{"also-new", "new"}, entries), "new");
  EXPECT_EQ(find_latest_entry(Ids{"new", "old"}, entries), "new");
  EXPECT_EQ(find_latest_entry(Ids{"gone", "old", "gone2"}, entries), "old");
  EXPECT_EQ(find_latest_entry(Ids{"gone"}, entries), std::nullopt);
  EXPECT_EQ(find_latest_entry(Ids{}, entries), std::nullopt);
}

TEST(IndexEntriesById, LaterDuplicateKeepsItsParent) {
  // The id a comes twice, so three entries leave two keys and p2 replaces p1. The root r is stored
  // with an empty parent rather than left out, which tells it apart from an unknown id.
  const std::vector<SessionEntry> entries = {label_entry("a", "p1"), label_entry("r", nullptr),
                                             label_entry("a", "p2")};
  ParentMap parents;
  index_entries_by_id(entries, parents);
  EXPECT_EQ(parents.size(), 2u);
  EXPECT_EQ(parents.at("a"), "p2");
  EXPECT_EQ(parents.at("r"), std::nullopt);
}

}  // namespace
}  // namespace vorl::core::session
