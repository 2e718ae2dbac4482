// Test support: the program's backend over a fake model service. A fake home
// holds settings.json and models.json (one provider "local" whose model "m1"
// speaks chat completions or Messages at the fake server), `initialize` runs
// through the dispatcher, and the agent gets the core read and command tools
// in a working folder of the test's own. Replies for both protocols are made
// by the builders of testing/model_replies.hpp. Header only, so nothing of it is linked into the
// program.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/agent.hpp"
#include "app/app_state_for_tests.hpp"
#include "app/commands/command_harness_for_tests.hpp"
#include "app/runtime.hpp"
#include "core/config/paths.hpp"
#include "core/session/manager.hpp"
#include "core/session/messages.hpp"
#include "core/session/session_store.hpp"
#include "core/tools/tool_adapter.hpp"
#include "core/tools/tool_sets.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/model_replies.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::testing {

inline constexpr const char* kChatKeyVariable = "VORL_CHAT_TEST_KEY";

struct BackendOptions {
  Protocol protocol = Protocol::ChatCompletions;
  std::uint32_t context_window = 128000;
  std::string language = "en";
  bool compaction_enabled = true;
  float threshold = 0.8F;
  std::uint64_t keep_recent_tokens = 20000;
};

// The chat names of the page's events.
inline const std::vector<std::string>& chat_event_names() {
  static const std::vector<std::string> kNames = {
      "message_queued", "message_start",    "message_update",    "message_end",   "tool_call_start",
      "tool_call_chunk", "tool_call_end",   "tool_execution_start", "tool_result", "streaming_stopped",
      "auto_compaction", "memory_saved",    "queue_process",     "agent_ready",   "debug_info"};
  return kNames;
}

inline bool is_chat_event(const std::string& name) {
  const auto& names = chat_event_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// An event as "name payload", the message id left out (it is fresh).
inline std::string event_line(const std::string& name, nlohmann::json payload) {
  if (payload.contains("messageId")) payload["messageId"] = "<id>";
  return name + " " + payload.dump();
}

class ChatBackend {
 public:
  explicit ChatBackend(BackendOptions options = {}) : options_(std::move(options)) {
    setenv(kChatKeyVariable, "sk-chat", 1);
    write(core::config::settings_path(), settings_json().dump(2));
    write(core::config::models_config_path(), catalogue_json().dump(2));
    auto initialized = commands_.call("initialize");
    EXPECT_TRUE(initialized) << (initialized ? "" : initialized.error());
    std::vector<core::tools::ToolHandle> tools;
    for (auto& tool : core::tools::create_core_tools(workdir_.path())) {
      if (tool->name() == "read" || tool->name() == "bash") tools.push_back(tool);
    }
    if (auto agent = this->agent()) agent->set_tools(core::tools::wrap_tools_in_adapters(tools));
  }
  ~ChatBackend() {
    // No chain outlives the test: stop whatever still runs, then let it end.
    if (app::app_state().run->lock()->is_streaming) (void)commands_.call("stop_streaming");
    wait_until_idle(std::chrono::seconds(30));
    unsetenv(kChatKeyVariable);
  }
  ChatBackend(const ChatBackend&) = delete;
  ChatBackend& operator=(const ChatBackend&) = delete;

  [[nodiscard]] Protocol protocol() const { return options_.protocol; }
  CommandHarness& commands() { return commands_; }
  RecordingAppHost& host() { return commands_.host(); }
  FakeHttpServer& server() { return server_; }
  [[nodiscard]] const std::filesystem::path& workdir() const { return workdir_.path(); }
  void enqueue(const ReplyScript& script) { server_.enqueue(streamed_reply(options_.protocol, script)); }
  void enqueue_stalled(const ReplyScript& script, std::chrono::milliseconds stall) {
    server_.enqueue(stalled_reply(options_.protocol, script, stall));
  }
  void enqueue_summary(const std::string& text) { server_.enqueue(summary_reply(options_.protocol, text)); }

  static std::shared_ptr<agent::Agent> agent() { return *app::app_state().agent->lock(); }
  static std::shared_ptr<core::session::SessionManager> manager() { return *app::app_state().session_manager->lock(); }

  // Until no chain runs and the program's runner is idle.
  bool wait_until_idle(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (app::app_state().run->lock()->is_streaming) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    app::task_runner().wait_idle();
    return true;
  }
  // Until `count` events named `name` have arrived.
  bool wait_for_events(const std::string& name, std::size_t count = 1,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return host().wait_until(
        [&](const std::vector<HostRecord>& records) {
          return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [&](const HostRecord& r) {
                   return r.kind == HostRecord::Kind::Event && r.name == name;
                 })) >= count;
        },
        limit);
  }
  // The chat events the page got, in order.
  std::vector<HostRecord> chat_events() const {
    std::vector<HostRecord> events;
    for (auto& record : commands_.host().records()) {
      if (record.kind == HostRecord::Kind::Event && is_chat_event(record.name)) events.push_back(record);
    }
    return events;
  }
  nlohmann::json status() { return *reply_json(commands_.call("get_status")); }

  // The conversation messages of the session file as it is on disk, in file order.
  static std::vector<llm::Message> saved_messages() {
    std::vector<llm::Message> messages;
    auto file = manager()->session_file();
    if (!file) return messages;
    auto contents = core::session::read_session_file(file->path);
    if (!contents) return messages;
    for (const auto& entry : contents->entries) {
      if (const auto* message = entry.get_if<core::session::MessageEntry>()) {
        messages.push_back(core::session::agent_message_to_llm(message->message));
      }
    }
    return messages;
  }

  nlohmann::json settings_json() const {
    return {{"active_provider", "local"},
            {"active_model", "m1"},
            {"active_api_type", api_type()},
            {"language", options_.language},
            {"compaction",
             {{"enabled", options_.compaction_enabled},
              {"threshold", options_.threshold},
              {"keep_recent_tokens", options_.keep_recent_tokens}}}};
  }
  nlohmann::json catalogue_json() const {
    nlohmann::json model = {{"id", "m1"},
                            {"name", "Model One"},
                            {"base_url", server_.url("/v1")},
                            {"api_key_env", kChatKeyVariable},
                            {"api_type", api_type()},
                            {"reasoning", false},
                            {"vision", false},
                            {"input", {"text"}},
                            {"cost", {{"input", 0}, {"output", 0}, {"cache_read", 0}, {"cache_write", 0}}},
                            {"context_window", options_.context_window},
                            {"max_tokens", 100}};
    return {{"providers", {{"local", {{"user_agent", nullptr}, {"models", {model}}}}}}};
  }

 private:
  std::string api_type() const {
    return options_.protocol == Protocol::ChatCompletions ? "openai" : "anthropic-messages";
  }
  static void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  BackendOptions options_;
  FakeHome home_;
  FreshAppState fresh_;
  TempDir workdir_;
  FakeHttpServer server_;
  CommandHarness commands_;
};

// The text of a message's text blocks, joined.
inline std::string text_of(const llm::Message& message) {
  std::string text;
  for (const auto& block : message.content) {
    if (const auto* part = block.get_if<llm::ContentBlock::Text>()) text += part->text;
  }
  return text;
}

// What the agent goes on from: its messages, the page's rows of them
// (get_agent_messages, without their ids) and the body of the model request that one more
// message, `next`, makes. The turn is run; its answer is "fine", and
// `summary`, when given, answers the compaction at its end.
struct NextTurn {
  std::vector<llm::Message> messages;
  nlohmann::json rows;
  std::string request;
};

inline NextTurn run_next_turn(ChatBackend& backend, const std::string& next, const std::string& summary = "") {
  NextTurn turn;
  turn.messages = ChatBackend::agent()->state_snapshot().messages;
  turn.rows = reply_json(backend.commands().call("get_agent_messages")).value_or(nullptr);
  for (auto& row : turn.rows) row.erase("id");  // a fresh one at every call
  backend.enqueue({.text = {"fine"}});
  if (!summary.empty()) backend.enqueue_summary(summary);
  const std::size_t asked = backend.server().requests().size();
  auto sent = reply_json(backend.commands().call("send_gui_message", {{"message", next}}));
  EXPECT_TRUE(sent) << sent.error();
  EXPECT_TRUE(backend.wait_until_idle());
  const auto requests = backend.server().requests();
  if (requests.size() > asked) turn.request = requests[asked].body;
  return turn;
}

// A turn with two tool calls: the model reads a.txt of the working folder and
// runs "echo hi", then answers "Done.". What the page and the file get.
struct TwoToolTurn {
  std::string message = "Look at a.txt";
  std::vector<std::string> events;  // as event_line writes them
  std::vector<std::string> saved;   // the texts of the saved messages
};

inline TwoToolTurn queue_two_tool_turn(ChatBackend& backend) {
  using nlohmann::json;
  const auto file = backend.workdir() / "a.txt";
  std::ofstream(file) << "alpha";
  const std::string read_args = json{{"path", file.string()}}.dump();
  const std::string bash_args = json{{"command", "echo hi"}}.dump();
  backend.enqueue({.text = {"Let me ", "look."},
                   .calls = {{"call_1", "read", read_args}, {"call_2", "bash", bash_args}}});
  backend.enqueue({.text = {"Done."}});
  const std::string read_json = json::parse(read_args).dump();
  const std::string bash_json = json::parse(bash_args).dump();
  TwoToolTurn turn;
  turn.events = {
      R"(message_start {"messageId":"<id>"})",
      R"(message_update {"content":"Let me "})",
      R"(message_update {"content":"look."})",
      R"(tool_call_start {"toolCallId":"call_1","toolName":"read"})",
      R"(tool_call_chunk {"chunk":)" + json(read_args).dump() + R"(,"toolCallId":"call_1"})",
      R"(tool_call_start {"toolCallId":"call_2","toolName":"bash"})",
      R"(tool_call_chunk {"chunk":)" + json(bash_args).dump() + R"(,"toolCallId":"call_2"})",
      // Once from the agent's own event, once from the stream's.
      R"(tool_call_end {"args":)" + read_json + R"(,"isError":false,"toolCallId":"call_1"})",
      R"(tool_call_end {"args":)" + read_json + R"(,"isError":false,"toolCallId":"call_1"})",
      R"(tool_call_end {"args":)" + bash_json + R"(,"isError":false,"toolCallId":"call_2"})",
      R"(tool_call_end {"args":)" + bash_json + R"(,"isError":false,"toolCallId":"call_2"})",
      R"(message_end {})",
      R"(tool_execution_start {"args":)" + read_json + R"(,"toolCallId":"call_1","toolName":"read"})",
      R"(tool_result {"isError":false,"result":{"content":"alpha","details":null},"toolCallId":"call_1","toolName":"read"})",
      R"(tool_execution_start {"args":)" + bash_json + R"(,"toolCallId":"call_2","toolName":"bash"})",
      R"(tool_result {"isError":false,"result":{"content":"Exit code: 0\n\nhi","details":null},"toolCallId":"call_2","toolName":"bash"})",
      R"(message_start {"messageId":"<id>"})",
      R"(message_update {"content":"Done."})",
      R"(message_end {})",
      R"(debug_info {"message":"Checking context...","step":"checking_context"})",
      R"(debug_info {"message":"Agent ended","step":"agent_ended"})",
      R"(agent_ready {"message":"Ready for input"})",
  };
  turn.saved = {turn.message, "Let me look.", R"(Tool read result: {"content":"alpha","details":null})",
                R"(Tool bash result: {"content":"Exit code: 0\n\nhi","details":null})", "Done."};
  return turn;
}

}  // namespace vorl::testing
