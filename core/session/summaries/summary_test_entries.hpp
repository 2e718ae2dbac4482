// Small builders of session entries for the summary, compaction and export
// tests: one line per entry in a test table.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/session/records/entry.hpp"
#include "core/session/tree_test_fixtures.hpp"
#include "llm/content_block.hpp"

namespace vorl::core::session::test_entries {

using fixtures::at;
using fixtures::ids_of;
using llm::ContentBlock;

// Builds session entries with fixed filler, so that a test names only the id and the content it
// checks. The block builders make the content, and user, assistant and tool_result pass theirs
// through message() to become entries; compaction, branch_summary and label fill their entry types
// directly. Each entry builder but message() uses its own fixed time, at(1) to at(6), so entries
// of one kind share a timestamp.
inline ContentBlock text(std::string value) { return ContentBlock::Text{std::move(value), std::nullopt}; }
inline ContentBlock thinking(std::string value) {
  return ContentBlock::Thinking{std::move(value), std::nullopt};
}
inline ContentBlock image() { return ContentBlock::Image{"aGk=", "image/png", std::nullopt}; }
inline ContentBlock tool_call(std::string id, std::string name, llm::JsonValue args) {
  return ContentBlock::ToolCall{std::move(id), std::move(name), std::move(args), std::nullopt};
}

inline SessionEntry message(std::string id, agent::AgentMessage m) {
  // m.timestamp() is read before m is moved from, because a braced list is evaluated left to
  // right.
  return MessageEntry{std::move(id), std::nullopt, m.timestamp(), std::move(m)};
}
inline SessionEntry user(std::string id, std::vector<ContentBlock> blocks) {
  return message(std::move(id), agent::UserMessageData{std::move(blocks), at(1)});
}
// One string stands for a message of one text block; an empty string still gives a block.
inline SessionEntry user(std::string id, std::string value) {
  return user(std::move(id), std::vector<ContentBlock>{text(std::move(value))});
}
inline SessionEntry assistant(std::string id, std::vector<ContentBlock> blocks) {
  return message(std::move(id),
                 agent::AssistantMessageData{std::move(blocks), at(2), std::nullopt, std::nullopt});
}
inline SessionEntry assistant(std::string id, std::string value) {
  return assistant(std::move(id), std::vector<ContentBlock>{text(std::move(value))});
}
inline SessionEntry tool_result(std::string id, std::string tool, std::string value) {
  // Every result carries the call id "call", so a test that pairs results with calls by id needs a
  // tool_call with that id.
  return message(std::move(id), agent::ToolResultMessageData{"call", std::move(tool),
                                                             {text(std::move(value))}, false, at(3)});
}
inline SessionEntry compaction(std::string id, std::string summary, std::uint64_t tokens = 7) {
  CompactionEntry entry;
  entry.id = std::move(id);
  entry.timestamp = at(4);
  entry.summary = std::move(summary);
  entry.tokens_before = tokens;
  return entry;
}
inline SessionEntry branch_summary(std::string id, std::string summary) {
  BranchSummaryEntry entry;
  entry.id = std::move(id);
  entry.timestamp = at(5);
  entry.summary = std::move(summary);
  entry.from_id = "old";
  return entry;
}
inline SessionEntry label(std::string id) {
  return LabelEntry{std::move(id), std::nullopt, at(6), "target", "a label"};
}

}  // namespace vorl::core::session::test_entries
