// A stored session of two branches loaded into a manager whose summary model
// is a fake server on 127.0.0.1, for the tests of the operations on the open
// session (compaction, branch summaries, memory save, export).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/session/manager.hpp"
#include "core/session/path_walk.hpp"
#include "core/session/session_store.hpp"
#include "core/session/tree_test_fixtures.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::session::ops_test {

using namespace fixtures;

// A 40-byte text: 10 tokens by the quick estimate.
inline std::string ten_tokens(std::string_view word) {
  std::string text(word);
  text.resize(40, '.');
  return text;
}

// s → u1 → a1 → u2 → a2 → u3 → a3 (the newest, so the leaf after a load),
// and an older side branch a1 → x1 → x2.
inline std::vector<SessionEntry> two_branches() {
  auto answer = [](std::string id, const char* parent_id, int time) {
    return assistant_entry(id, parent_id, time, {text_block(ten_tokens("answer " + id))});
  };
  return {
      CustomEntry{"s", std::nullopt, at(0), "session_start", {}, {}, {}},
      user_entry("u1", "s", 10, ten_tokens("question u1")),
      answer("a1", "u1", 20),
      user_entry("x1", "a1", 21, ten_tokens("side question x1")),
      answer("x2", "x1", 22),
      user_entry("u2", "a1", 30, ten_tokens("question u2")),
      answer("a2", "u2", 40),
      user_entry("u3", "a2", 50, ten_tokens("question u3")),
      answer("a3", "u3", 60),
  };
}

class SessionOps {
 public:
  // A new session: its start entry and no leaf. The summary model speaks
  // the Messages protocol to server_.
  std::unique_ptr<SessionManager> fresh_manager() const {
    ManagerOptions options;
    options.sessions_dir = dir_.path() / "sessions";
    auto manager = create_session_manager(options);
    EXPECT_TRUE(manager) << manager.error().to_string();
    (*manager)->set_summary_model(model(), std::string("sk-test"));
    return std::move(*manager);
  }

  // A manager holding `entries` as a stored session: written to a file, then
  // loaded from it.
  std::unique_ptr<SessionManager> manager_with(const std::vector<SessionEntry>& entries) const {
    auto manager = fresh_manager();
    SessionFile file;
    file.path = dir_.path() / "stored.jsonl";
    EXPECT_TRUE(rewrite_session_file(file, new_session_header("/work", std::nullopt), entries));
    auto opened = open_session_file_with_entries(file.path);
    EXPECT_TRUE(opened);
    manager->load_session_tree(std::move(opened->entries), std::move(opened->file));
    return manager;
  }

  llm::Model model() const {
    llm::Model m;
    m.id = "summary-model";
    m.api = llm::Api::AnthropicMessages;
    m.base_url = server_.url("/v1");
    m.context_window = 100000;
    return m;
  }

  static testing::Reply summary_reply(const std::string& text) {
    llm::JsonValue block = {{"type", "text"}, {"text", text}};
    llm::JsonValue body = {{"content", llm::JsonValue::array({block})}};
    return testing::Reply::text(200, body.dump(), "application/json");
  }

  // The tree a fresh load of the manager's file builds.
  EntryTree reload(const SessionManager& manager) const {
    auto opened = open_session_file_with_entries(manager.session_file()->path);
    EXPECT_TRUE(opened);
    auto other = fresh_manager();
    other->load_session_tree(std::move(opened->entries), std::move(opened->file));
    return other->current_session_info();
  }

  // The conversation a fresh load of the manager's file hands the agent.
  std::vector<llm::Message> reloaded_context(const SessionManager& manager) const {
    auto opened = open_session_file_with_entries(manager.session_file()->path);
    EXPECT_TRUE(opened);
    auto other = fresh_manager();
    other->load_session_tree(std::move(opened->entries), std::move(opened->file));
    auto context = other->get_messages_to_leaf(other->current_session_info().current_leaf_id.value_or(""));
    EXPECT_TRUE(context);
    return context ? *context : std::vector<llm::Message>{};
  }

  static std::string file_bytes(const SessionManager& manager) {
    return vorl::testing::read_file(manager.session_file()->path);
  }

  // One parentless entry, the root, and a path from it to every entry.
  static void expect_one_connected_tree(const EntryTree& tree) {
    for (const auto& [id, entry] : tree.entries) {
      EXPECT_EQ(entry.parent_id().has_value(), id != tree.root_id) << id;
      auto path = get_path_to(tree, id);
      ASSERT_TRUE(path) << id;
      EXPECT_EQ(path->front(), tree.root_id) << id;
    }
  }

  static std::vector<std::string> path_ids(const EntryTree& tree) {
    auto path = get_path_to(tree, tree.current_leaf_id.value_or(""));
    return path ? *path : std::vector<std::string>{};
  }

  vorl::testing::TempDir dir_;
  testing::FakeHttpServer server_;
};

class SessionOpsTest : public ::testing::Test, public SessionOps {};

}  // namespace vorl::core::session::ops_test
