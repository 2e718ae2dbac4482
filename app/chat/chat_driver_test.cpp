// The chat driver end to end: commands through the dispatcher, the model at
// a fake server speaking chat completions or Messages, the core read and
// command tools, the session in a fake home, the page's events recorded.
#include <fstream>

#include <gtest/gtest.h>

#include "app/chat/chat_backend_for_tests.hpp"

namespace vorl::app::chat {
namespace {

using nlohmann::json;
using testing::ChatBackend;
using testing::HostRecord;
using testing::Protocol;
using testing::ReplyScript;

// Each event as "name payload", the message ids left out (they are fresh).
std::vector<std::string> event_lines(const std::vector<HostRecord>& events) {
  std::vector<std::string> lines;
  for (const auto& event : events) {
    json payload = event.data;
    if (payload.contains("messageId")) payload["messageId"] = "<id>";
    lines.push_back(event.name + " " + payload.dump());
  }
  return lines;
}

class ChatDriverTest : public ::testing::TestWithParam<Protocol> {};

INSTANTIATE_TEST_SUITE_P(BothProtocols, ChatDriverTest,
                         ::testing::Values(Protocol::ChatCompletions, Protocol::Messages),
                         [](const auto& info) { return info.param == Protocol::ChatCompletions ? "ChatCompletions" : "Messages"; });

TEST_P(ChatDriverTest, TwoToolCallsRelayTheirEventsAndSaveEveryMessage) {
  ChatBackend backend({.protocol = GetParam()});
  const auto file = backend.workdir() / "a.txt";
  std::ofstream(file) << "alpha";
  const std::string read_args = json{{"path", file.string()}}.dump();
  const std::string bash_args = json{{"command", "echo hi"}}.dump();
  backend.enqueue({.text = {"Let me ", "look."},
                   .calls = {{"call_1", "read", read_args}, {"call_2", "bash", bash_args}}});
  backend.enqueue({.text = {"Done."}});

  ASSERT_EQ(testing::reply_json(backend.commands().call("send_gui_message", {{"message", "Look at a.txt"}})), json());
  ASSERT_TRUE(backend.wait_for_events("agent_ready"));

  const auto events = backend.chat_events();
  const std::string read_json = json::parse(read_args).dump();
  const std::string bash_json = json::parse(bash_args).dump();
  const std::vector<std::string> expected = {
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
  EXPECT_EQ(event_lines(events), expected);
  // Each assistant message gets an id of its own.
  ASSERT_EQ(events.front().name, "message_start");
  EXPECT_EQ(events.front().data["messageId"].get<std::string>().size(), 36u);
  EXPECT_NE(events.front().data["messageId"], events[16].data["messageId"]);

  const json status = backend.status();
  EXPECT_EQ(status["is_streaming"], false);
  EXPECT_EQ(status["current_operation"], "Idle");
  EXPECT_EQ(status["status"], "Ready");
  EXPECT_EQ(status["debug_info"], "Agent ended");

  std::vector<std::string> saved;
  for (const auto& message : ChatBackend::saved_messages()) saved.push_back(testing::text_of(message));
  EXPECT_EQ(saved, (std::vector<std::string>{"Look at a.txt", "Let me look.",
                                             R"(Tool read result: {"content":"alpha","details":null})",
                                             R"(Tool bash result: {"content":"Exit code: 0\n\nhi","details":null})",
                                             "Done."}));
}

}  // namespace
}  // namespace vorl::app::chat
