// Test support for the session commands: stored session files of chosen
// entries in the identity's sessions folder, and readers of what the agent
// and the files hold afterwards. Header only, never linked into the program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/agent.hpp"
#include "app/app_state.hpp"
#include "core/config/paths.hpp"
#include "core/session/session_store.hpp"
#include "core/session/tree_test_fixtures.hpp"

namespace vorl::testing {

using namespace core::session::fixtures;

// A text of 40 bytes: 10 tokens by the quick estimate.
inline std::string ten_tokens(const std::string& word) {
  std::string text = word;
  text.resize(40, '.');
  return text;
}

inline llm::ContentBlock tool_call_block(std::string id) {
  return llm::ContentBlock::ToolCall{std::move(id), "read", nlohmann::json{{"path", "a.txt"}}, std::nullopt};
}

inline core::session::SessionEntry start_entry(int time = 0) {
  return core::session::CustomEntry{"s", std::nullopt, at(time), "session_start", {}, {}, {}};
}

// s → u1 → a1 (a tool call that never got its result) → u2 → a2 → u3 → a3,
// the newest; and an older side branch a1 → x1 → x2.
inline std::vector<core::session::SessionEntry> two_branches() {
  return {
      start_entry(),
      user_entry("u1", "s", 10, "Première question, assez longue pour dépasser cinquante caractères"),
      assistant_entry("a1", "u1", 20, {text_block(ten_tokens("let me look")), tool_call_block("c1")}),
      user_entry("x1", "a1", 25, ten_tokens("side question")),
      assistant_entry("x2", "x1", 26, {text_block(ten_tokens("side answer"))}),
      user_entry("u2", "a1", 30, ten_tokens("question two")),
      assistant_entry("a2", "u2", 40, {text_block(ten_tokens("answer two"))}),
      user_entry("u3", "a2", 50, ten_tokens("question three")),
      assistant_entry("a3", "u3", 60, {text_block(ten_tokens("answer three"))}),
  };
}

// Writes a session file of `entries` under the identity's sessions folder
// and returns its path.
inline std::filesystem::path store_session(const std::filesystem::path& relative,
                                           const std::vector<core::session::SessionEntry>& entries,
                                           std::string header_id = "stored-session") {
  core::session::SessionFile file;
  file.path = core::config::sessions_dir() / relative;
  std::filesystem::create_directories(file.path.parent_path());
  core::session::SessionHeader header = core::session::new_session_header("/stored", std::nullopt);
  header.id = std::move(header_id);
  EXPECT_TRUE(core::session::rewrite_session_file(file, header, entries));
  return file.path;
}

inline std::vector<llm::Message> agent_messages() {
  std::shared_ptr<agent::Agent> agent = *app::app_state().agent->lock();
  return agent ? agent->state_snapshot().messages : std::vector<llm::Message>{};
}

inline std::vector<std::string> entry_ids(const std::filesystem::path& path) {
  std::vector<std::string> ids;
  auto contents = core::session::read_session_file(path);
  if (contents)
    for (const auto& entry : contents->entries) ids.push_back(entry.id());
  return ids;
}

// Every tool call in the messages is answered by a later tool result.
inline bool every_call_answered(const std::vector<llm::Message>& messages) {
  for (std::size_t i = 0; i < messages.size(); ++i) {
    for (const auto& block : messages[i].content) {
      const auto* call = block.get_if<llm::ContentBlock::ToolCall>();
      if (call == nullptr) continue;
      bool answered = false;
      for (std::size_t j = i + 1; j < messages.size(); ++j)
        answered = answered || messages[j].tool_call_id == call->id;
      if (!answered) return false;
    }
  }
  return true;
}

}  // namespace vorl::testing
