// The session summary block: which entries give lines, and how they are cut.
#include "app/commands/session/session_summary.hpp"

#include <gtest/gtest.h>

#include "core/session/load.hpp"
#include "core/session/tree_test_fixtures.hpp"

namespace vorl::app::commands {
namespace {

using namespace core::session::fixtures;
using core::session::SessionEntry;

// A chain s → e0 → e1 → … of the given entries, each under the one before.
core::session::EntryTree chain(std::vector<std::function<SessionEntry(std::string, const char*)>> makers) {
  // The root is a custom entry, which gives no summary line, but it does take a place on the path.
  std::vector<SessionEntry> entries = {core::session::CustomEntry{"s", std::nullopt, at(0), "session_start", {}, {}, {}}};
  std::vector<std::string> ids = {"s"};
  for (std::size_t i = 0; i < makers.size(); ++i) {
    ids.push_back("e" + std::to_string(i));
    // The new id is already at the back of `ids`, so `ids[i]` is the one before it: e0 goes under
    // s, e1 under e0. The id is pushed before `c_str()` is taken, because growing the vector could
    // move the strings and leave the pointer dangling.
    entries.push_back(makers[i](ids.back(), ids[i].c_str()));
  }
  return core::session::build_entry_tree(std::move(entries)).tree;
}

// Returns a maker, since the id and parent are known only once the chain is built. The text is
// captured by value because the maker outlives this call.
auto user(std::string text) {
  return [text](std::string id, const char* parent) { return user_entry(std::move(id), parent, 1, text); };
}
auto answer(std::string text) {
  return [text](std::string id, const char* parent) {
    return assistant_entry(std::move(id), parent, 1, {text_block(text)});
  };
}
// Makes a tool result, a message entry that is neither from the user nor the assistant and so
// gives no line.
auto result() {
  return [](std::string id, const char* parent) { return tool_result_entry(std::move(id), parent, "c", 1); };
}

TEST(SessionSummaryBlock, LinesAndCuts) {
  // 100 characters of three bytes each, 300 bytes in all. A cut that counted bytes would shorten
  // this text, so the case shows that characters are counted.
  const std::string cjk = [] {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "记";
    return text;
  }();
  struct Case {
    const char* name;
    core::session::EntryTree tree;
    // Left empty when no block at all is expected, not even the heading.
    std::optional<std::string> lines;  // after the heading
  };
  // The cases sit on both sides of each limit. An answer of 499 bytes passes the size check and is
  // then cut to 200 characters, while one of 500 bytes is dropped and only the question remains.
  const std::vector<Case> cases = {
      {"tool results only", chain({result(), result()}), std::nullopt},
      {"answer of 499 bytes is cut to 200 characters", chain({answer(std::string(499, 'a'))}),
       "- **Assistant**: " + std::string(200, 'a') + "...\n"},
      {"answer of 500 bytes is left out", chain({user("q"), answer(std::string(500, 'a'))}), "- **User**: q\n"},
      {"200 characters stay whole", chain({user(std::string(200, 'u'))}), "- **User**: " + std::string(200, 'u') + "\n"},
      {"201 characters are cut", chain({user(std::string(201, 'u'))}), "- **User**: " + std::string(200, 'u') + "...\n"},
      {"100 CJK characters stay whole", chain({user(cjk)}), "- **User**: " + cjk + "\n"},
      {"line breaks stay", chain({user("one\ntwo")}), "- **User**: one\ntwo\n"},
  };
  for (const Case& c : cases) {
    // The stamp is plain text that goes into the heading unchanged, so a fixed value allows the
    // whole block to be compared.
    auto block = session_summary_block(c.tree, "2026-01-02 03:04:05");
    if (!c.lines) {
      EXPECT_FALSE(block) << c.name;
      continue;
    }
    ASSERT_TRUE(block) << c.name;
    EXPECT_EQ(*block, "# Session Summary: 2026-01-02 03:04:05\n\n" + *c.lines) << c.name;
  }
}

TEST(SessionSummaryBlock, VisitsTheLastFifteenEntriesOldestFirst) {
  std::vector<std::function<SessionEntry(std::string, const char*)>> makers;
  // Users take the even numbers and the assistant the odd ones, so both the role and the number in
  // a line show which entry it came from.
  for (int i = 0; i < 40; ++i) {
    if (i % 2 == 0) {
      makers.push_back(user("q" + std::to_string(i)));
    } else {
      makers.push_back(answer("a" + std::to_string(i)));
    }
  }
  auto block = session_summary_block(chain(makers), "now");
  ASSERT_TRUE(block);
  std::string expected = "# Session Summary: now\n\n";
  // With the root the path has 41 entries, so the last 15 begin at index 26. The root is at index
  // 0, which puts e25 there, and the first line is the answer a25.
  for (int i = 25; i < 40; ++i)
    expected += i % 2 == 0 ? "- **User**: q" + std::to_string(i) + "\n" : "- **Assistant**: a" + std::to_string(i) + "\n";
  EXPECT_EQ(*block, expected);
}

}  // namespace
}  // namespace vorl::app::commands
