// New sessions through the dispatcher: the summary left in the daily memory
// file, and the tools, prompt and memory a session with options starts with.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/chat/chat_backend_for_tests.hpp"
#include "app/commands/session/session_fixture_for_tests.hpp"
#include "core/config/memory.hpp"
#include "testing/log_capture.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChatBackend;

// These tests send session commands by name through a chat backend and check what each one leaves
// in the session manager, the agent state and the files on disk. The helper here builds the
// argument object for a session with options, and the fixture owns the backend and forwards the
// calls. Replies show whether a command was accepted, while state is read straight from the
// manager and the agent, so a reply that disagrees with the real state is noticed.
json options(json tools, bool load_memory = false) {
  return {{"options", {{"tools", std::move(tools)}, {"skills", json::array()}, {"load_memory", load_memory}}}};
}

class NewSession : public ::testing::Test {
 protected:
  // The backend must be idle before a test body runs. EXPECT is used because the ASSERT macros
  // return from the function and cannot be used in a constructor.
  NewSession() { EXPECT_TRUE(backend_.wait_until_idle()); }
  CommandReply call(const std::string& name, json args = json::object()) {
    return backend_.commands().call(name, std::move(args));
  }
  static std::shared_ptr<agent::Agent> agent() { return ChatBackend::agent(); }
  ChatBackend backend_;
};

TEST_F(NewSession, LeavesASummaryOfTheOldSessionAndStartsEmpty) {
  const fs::path path = testing::store_session(
      "--stored--/old.jsonl", {testing::start_entry(), testing::user_entry("u1", "s", 1, "What is the plan?"),
                               testing::assistant_entry("a1", "u1", 2, {testing::text_block("Ship it.")})});
  ASSERT_TRUE(call("session_load", {{"path", path.string()}}));
  // Read after the load, so this is the id of the stored session that the next command replaces.
  const std::string old_id = ChatBackend::manager()->session_id();

  auto reply = testing::reply_json(call("session_new"));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_NE(*reply, old_id);
  EXPECT_EQ(*reply, ChatBackend::manager()->session_id());
  EXPECT_TRUE(agent()->state_snapshot().messages.empty());
  const json status = backend_.status();
  EXPECT_EQ(status["current_operation"], "Idle");
  EXPECT_EQ(status["status"], "Ready");
  const std::string daily = testing::read_file(core::config::today_memory_path());
  // The heading ends in a time stamp that changes with each run, so the text is matched only
  // before and after it.
  EXPECT_TRUE(daily.starts_with("# Session Summary: ")) << daily;
  EXPECT_TRUE(daily.ends_with("\n\n- **User**: What is the plan?\n- **Assistant**: Ship it.\n")) << daily;
  // Comparing the first and last position fails if a second copy of the answer is appended to the
  // old file.
  EXPECT_EQ(testing::read_file(path).find("Ship it."), testing::read_file(path).rfind("Ship it."))
      << "the old file is left as it was";
}

TEST_F(NewSession, OptionsChooseToolsAndModeText) {
  testing::LogCapture log({"vorl_agent_lib::commands::session"});
  ASSERT_TRUE(call("session_new_with_options", options(json::array())));
  EXPECT_TRUE(agent()->state_snapshot().tools.empty());
  // Two names are asked for and one tool is set: an unknown name is dropped and does not fail the
  // command.
  ASSERT_TRUE(call("session_new_with_options", options({"read", "no-such-tool"})));
  ASSERT_EQ(agent()->state_snapshot().tools.size(), 1U);
  EXPECT_TRUE(log.contains(R"([session_new_with_options] Tools set: ["read", "no-such-tool"])"));

  struct Case {
    const char* language;
    const char* mode;
    std::size_t bytes;
  };
  // Sizes are in bytes. With "zh-CN" the plan prompt has the 340 bytes of "en", not the 337 of
  // "zh", so the regional form is not taken as "zh".
  for (const Case& c : std::vector<Case>{{"en", "build", 185}, {"zh", "build", 552}, {"en", "plan", 340},
                                         {"zh", "plan", 337}, {"zh-CN", "plan", 340}}) {
    (*app_state().settings->lock())->language = c.language;
    *app_state().tool_mode->lock() = c.mode;
    ASSERT_TRUE(call("session_new_with_options", options(json::array(), true)));
    EXPECT_EQ(agent()->system_prompt().size(), c.bytes) << c.language << " " << c.mode << " (no memory to add)";
  }

  // Written only after the loop, since memory text would change the prompt sizes checked there.
  ASSERT_TRUE(core::config::write_memory_file("## Facts\n- tea"));
  ASSERT_TRUE(call("session_new_with_options", options(json::array(), true)));
  EXPECT_TRUE(agent()->system_prompt().contains("\n\n# Memory from Previous Sessions\n\n"));
  EXPECT_TRUE(agent()->system_prompt().contains("- tea"));
}

TEST_F(NewSession, BadOptionsRunNothing) {
  const std::string id = ChatBackend::manager()->session_id();
  const std::string prompt = agent()->system_prompt();
  // In order: `load_memory` is missing, `tools` is a string where an array is needed, and
  // `options` is missing altogether.
  for (const json& args : {json{{"options", {{"tools", json::array()}, {"skills", json::array()}}}},
                           json{{"options", {{"tools", "read"}, {"skills", json::array()}, {"load_memory", true}}}},
                           json::object()}) {
    auto reply = call("session_new_with_options", args);
    ASSERT_FALSE(reply) << args.dump();
    EXPECT_TRUE(reply.error().starts_with("invalid args `options`")) << reply.error();
  }
  EXPECT_EQ(ChatBackend::manager()->session_id(), id);
  EXPECT_EQ(agent()->system_prompt(), prompt);
  EXPECT_FALSE(fs::exists(core::config::today_memory_path()));
}

}  // namespace
}  // namespace vorl::app::commands
