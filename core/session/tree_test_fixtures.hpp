// Small builders for session-tree tests: entries of each kind with chosen
// ids, parents and times, and provider messages.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/entry_tree.hpp"
#include "llm/message.hpp"

namespace vorl::core::session::fixtures {

// Builds session entries, messages and an entry map from a few literal arguments, so a test can
// describe a tree in short lines. Entry builders turn an offset in seconds into a timestamp on a
// fixed base, so at(5) is 1'700'000'005 seconds after the clock's epoch, and a C string into an
// optional parent id. The message builders wrap their text in a content block. A test usually
// builds a vector of entries and then keys it by id with map_of.
inline Timestamp at(int seconds) { return Timestamp{std::chrono::seconds(1'700'000'000 + seconds)}; }

inline std::vector<std::string> ids_of(const std::vector<SessionEntry>& entries) {
  std::vector<std::string> ids;
  for (const SessionEntry& entry : entries) ids.push_back(entry.id());
  return ids;
}

// The null test must come first, since building a std::string from a null pointer is undefined.
// Null gives an entry without a parent, while "" gives a parent id that is present but empty.
inline std::optional<std::string> parent(const char* id) {
  return id == nullptr ? std::nullopt : std::optional<std::string>(id);
}

inline llm::ContentBlock text_block(std::string_view text) {
  return llm::ContentBlock::Text{std::string(text), std::nullopt};
}

// `time` goes into both the entry and the message inside it, so the two timestamps agree.
inline SessionEntry user_entry(std::string id, const char* parent_id, int time = 0,
                               std::string text = "hello") {
  MessageEntry entry{std::move(id), parent(parent_id), at(time),
                     agent::UserMessageData{{text_block(std::move(text))}, at(time)}};
  return entry;
}

inline SessionEntry assistant_entry(std::string id, const char* parent_id, int time = 0,
                                    std::vector<llm::ContentBlock> content = {text_block("ok")}) {
  MessageEntry entry{std::move(id), parent(parent_id), at(time),
                     agent::AssistantMessageData{std::move(content), at(time), std::nullopt,
                                                 std::nullopt}};
  return entry;
}

inline SessionEntry tool_result_entry(std::string id, const char* parent_id, std::string call_id,
                                      int time = 0) {
  MessageEntry entry{std::move(id), parent(parent_id), at(time),
                     agent::ToolResultMessageData{std::move(call_id), "bash", {text_block("out")},
                                                  false, at(time)}};
  return entry;
}

inline agent::AgentMessage bash_message(std::string command) {
  agent::BashExecutionMessageData bash;
  bash.command = std::move(command);
  return bash;
}

inline SessionEntry label_entry(std::string id, const char* parent_id, int time = 0) {
  return LabelEntry{std::move(id), parent(parent_id), at(time), "target", "label"};
}

// Fields are set by name, so those not assigned here keep the defaults of CompactionEntry.
inline SessionEntry compaction_entry(std::string id, const char* parent_id, std::string summary,
                                     std::uint64_t tokens_before, int time = 0) {
  CompactionEntry entry;
  entry.id = std::move(id);
  entry.parent_id = parent(parent_id);
  entry.timestamp = at(time);
  entry.summary = std::move(summary);
  entry.tokens_before = tokens_before;
  return entry;
}

inline SessionEntry branch_summary_entry(std::string id, const char* parent_id, std::string summary,
                                         int time = 0) {
  BranchSummaryEntry entry;
  entry.id = std::move(id);
  entry.parent_id = parent(parent_id);
  entry.timestamp = at(time);
  entry.summary = std::move(summary);
  // The same for every entry built here; a test that needs another origin must set it itself.
  entry.from_id = "left";
  return entry;
}

inline EntryMap map_of(std::vector<SessionEntry> entries) {
  EntryMap map;
  for (SessionEntry& entry : entries) {
    // The key is a string of its own because the entry is moved from in the same call that uses
    // the key.
    std::string id = entry.id();
    // With a repeated id the later entry replaces the earlier one, so the map can be smaller than
    // the vector.
    map.insert_or_assign(std::move(id), std::move(entry));
  }
  return map;
}

inline llm::Message provider_message(llm::Role role, std::string text) {
  llm::Message message;
  message.role = role;
  message.content.push_back(text_block(std::move(text)));
  message.timestamp = at(0);
  // Messages of other roles leave the call id and tool name at their defaults.
  if (role == llm::Role::ToolResult) {
    message.tool_call_id = "call-1";
    message.tool_name = "bash";
  }
  return message;
}

}  // namespace vorl::core::session::fixtures
