// Tests of the entry counts: which text of each entry kind is counted, the
// flat counts, the quick estimates, and the sum over a path.
#include "core/session/token_count.hpp"

#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/tokens/tokenizer.hpp"

namespace vorl::core::session {
namespace {

using agent::AgentMessage;
using llm::ContentBlock;

ContentBlock text(std::string t) { return ContentBlock::Text{std::move(t), std::nullopt}; }

SessionEntry message(AgentMessage m) { return MessageEntry{"id", std::nullopt, {}, std::move(m)}; }

SessionEntry user(std::vector<ContentBlock> content) {
  return message(agent::UserMessageData{std::move(content), {}});
}

struct Case {
  std::string name;
  SessionEntry entry;
  std::uint64_t exact;
  std::uint64_t quick;
};

std::vector<Case> cases() {
  const ContentBlock call = ContentBlock::ToolCall{"call-1", "read", {{"path", "a.txt"}}, {}};
  const std::string call_text = R"(ToolCall(read: {"path":"a.txt"}))";
  const std::string summary = "The user asked for a parser; it was written and tested.";
  return {
      {"user text", user({text("abcd")}), tokens::count_tokens("abcd"), 1},
      {"empty user", user({}), 0, 0},
      {"blocks joined with nothing between",
       user({text("hello"), text(" world"), ContentBlock::Image{"AAAA", "image/png", {}}}),
       tokens::count_tokens("hello world[Image]"), 18 / 4},
      {"assistant tool call and thinking",
       message(agent::AssistantMessageData{
           {ContentBlock::Thinking{"hmm", {}}, call}, {}, std::nullopt, std::nullopt}),
       tokens::count_tokens("<thinking>hmm</thinking>" + call_text), (24 + call_text.size()) / 4},
      {"lone tool call", message(agent::AssistantMessageData{{call}, {}, {}, {}}),
       tokens::count_tokens(call_text), call_text.size() / 4},
      {"tool result counts content only",
       message(agent::ToolResultMessageData{"call-1", "read", {text("file body")}, false, {}}),
       tokens::count_tokens("file body"), 9 / 4},
      {"bash execution message",
       message(agent::BashExecutionMessageData{"ls", "a b c", 0, {}, {}, {}, {}}), 0, 0},
      {"compaction summary message",
       message(agent::CompactionSummaryMessageData{summary, 1000, {}}), 0, 0},
      {"branch summary message", message(agent::BranchSummaryMessageData{summary, "x", {}}), 0, 0},
      {"custom message", message(agent::CustomMessageData{"note", {std::string("hi")}, true, {}, {}}),
       0, 0},
      {"compaction entry",
       CompactionEntry{"c", std::nullopt, {}, summary, std::nullopt, 5000, std::nullopt, false, {}},
       tokens::count_tokens(summary), summary.size() / 4},
      {"branch summary entry",
       BranchSummaryEntry{"b", std::nullopt, {}, summary, "root", std::nullopt, false},
       tokens::count_tokens(summary), 50},
      {"model change", ModelChangeEntry{"m", std::nullopt, {}, "anthropic", "model"}, 50, 50},
      {"thinking level", ThinkingLevelChangeEntry{"t", std::nullopt, {}, {}}, 50, 50},
      {"custom", CustomEntry{"u", std::nullopt, {}, "kind", "a long text body", {}, {}}, 50, 50},
      {"custom message entry",
       CustomMessageEntry{"v", std::nullopt, {}, "kind", {std::string("text")}, true, {}}, 50, 50},
      {"label", LabelEntry{"l", std::nullopt, {}, "target", "label"}, 50, 50},
      {"session info", SessionInfoEntry{"s", std::nullopt, {}, "name"}, 50, 50},
  };
}

TEST(TokenCount, EachEntryKind) {
  for (const Case& c : cases()) {
    EXPECT_EQ(estimate_message_tokens(c.entry), c.exact) << c.name;
    EXPECT_EQ(estimate_entry_tokens(c.entry), c.quick) << c.name;
  }
  // Blocks are joined before counting: "hel" and "lo" alone are two tokens.
  EXPECT_EQ(estimate_message_tokens(user({text("hel"), text("lo")})), tokens::count_tokens("hello"));
  EXPECT_EQ(tokens::count_tokens("hello"), 1u);
}

TEST(TokenCount, ContextIsTheSumOverThePath) {
  const std::vector<SessionEntry> path = {user({text("abcd")}),
                                          LabelEntry{"l", std::nullopt, {}, "t", "x"}};
  EXPECT_EQ(count_context_tokens(path), tokens::count_tokens("abcd") + 50);
  EXPECT_EQ(count_context_tokens(std::span<const SessionEntry>()), 0u);

  const std::vector<const SessionEntry*> looked_up = {&path[0], nullptr, &path[1], &path[1]};
  EXPECT_EQ(count_context_tokens(looked_up), tokens::count_tokens("abcd") + 100);

  std::uint64_t all = 0;
  std::vector<SessionEntry> every_kind;
  for (const Case& c : cases()) {
    every_kind.push_back(c.entry);
    all += c.exact;
  }
  EXPECT_EQ(count_context_tokens(every_kind), all);
}

// A count is kept with its entry: counted again it is the same, and an
// entry changed through get_if, or a copy so changed, is counted anew.
TEST(TokenCount, KeptCountsAreNeverStale) {
  std::vector<SessionEntry> every_kind;
  for (const Case& c : cases()) every_kind.push_back(c.entry);
  const std::uint64_t first = count_context_tokens(every_kind);
  EXPECT_EQ(count_context_tokens(every_kind), first);
  for (std::size_t i = 0; i < every_kind.size(); ++i)
    EXPECT_EQ(estimate_message_tokens(every_kind[i]), cases()[i].exact) << cases()[i].name;

  SessionEntry entry = user({text("abcd")});
  EXPECT_EQ(estimate_message_tokens(entry), tokens::count_tokens("abcd"));
  SessionEntry copy = entry;
  copy.get_if<MessageEntry>()->message = agent::UserMessageData{{text("a longer text in the copy")}, {}};
  EXPECT_EQ(estimate_message_tokens(copy), tokens::count_tokens("a longer text in the copy"));
  EXPECT_EQ(estimate_message_tokens(entry), tokens::count_tokens("abcd"));
  entry.get_if<MessageEntry>()->message = agent::UserMessageData{{text("changed in place, at length")}, {}};
  EXPECT_EQ(estimate_message_tokens(entry), tokens::count_tokens("changed in place, at length"));
  const SessionEntry moved = std::move(entry);
  EXPECT_EQ(estimate_message_tokens(moved), tokens::count_tokens("changed in place, at length"));
}

// Entries never counted, many of them, are counted on several threads: the
// sum is each one's own count whatever the number (here not a multiple of
// what a thread takes at a time), over entries, entries looked up by id (with
// gaps), and the path of a tree, which counts its newest entry on top.
TEST(TokenCount, ManyNewEntriesCountAsEachAlone) {
  constexpr std::size_t kEntries = 2001;
  const auto text_of = [](std::size_t i) {
    return "entry " + std::to_string(i) + " says " + std::string(i % 97, i % 2 ? ' ' : 'x') + "done";
  };
  const auto entry_of = [&](std::size_t i) -> SessionEntry {
    std::optional<std::string> parent;
    if (i > 0) parent = "e" + std::to_string(i - 1);
    return MessageEntry{"e" + std::to_string(i), parent, {}, agent::UserMessageData{{text(text_of(i))}, {}}};
  };
  std::vector<SessionEntry> entries;
  std::uint64_t expected = 0;
  for (std::size_t i = 0; i < kEntries; ++i) {
    entries.push_back(entry_of(i));
    expected += tokens::count_tokens(text_of(i));
  }
  EXPECT_EQ(count_context_tokens(entries), expected);

  const std::vector<SessionEntry> again = entries;  // copies keep no counts
  std::vector<const SessionEntry*> looked_up;
  for (const SessionEntry& entry : again) looked_up.insert(looked_up.end(), {nullptr, &entry});
  EXPECT_EQ(count_context_tokens(looked_up), expected);

  EntryTree tree;
  for (std::size_t i = 0; i < kEntries; ++i) (void)add_entry_as_leaf(tree, entry_of(i));
  tree.root_id = "e0";
  EXPECT_EQ(count_path_tokens(tree, "e2000"), expected);
  EXPECT_EQ(count_path_tokens(tree, "e1000"), count_context_tokens(std::span(entries).first(1001)));
  (void)add_entry_as_leaf(tree, entry_of(kEntries));
  EXPECT_EQ(count_path_tokens(tree, *tree.current_leaf_id), expected + tokens::count_tokens(text_of(kEntries)));

  // Readers holding the tree at once, as under its read lock, fill the same
  // kept counts and path totals and all find the same count.
  const EntryTree fresh = tree;
  std::vector<std::uint64_t> found(4);
  {
    std::vector<std::jthread> readers;
    for (std::uint64_t& count : found)
      readers.emplace_back([&] { count = count_path_tokens(fresh, *fresh.current_leaf_id); });
  }
  for (const std::uint64_t count : found) EXPECT_EQ(count, expected + tokens::count_tokens(text_of(kEntries)));
}

}  // namespace
}  // namespace vorl::core::session
