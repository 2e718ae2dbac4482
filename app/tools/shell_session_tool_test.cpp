// The "bash" tool over the persistent shell: its schema, argument and session
// failures, result texts and shell_output events, cancellation, and a whole
// agent run against a loopback model service that calls it twice.
#include "app/tools/shell_session_tool.hpp"

#include <signal.h>

#include <thread>

#include <fmt/format.h>

#include "agent/agent.hpp"
#include "agent/tool_results.hpp"
#include "app/app_state_for_tests.hpp"
#include "app/recording_app_host_for_tests.hpp"
#include "app/terminal/shell_test_support.hpp"
#include "app/tools/shell_output_event.hpp"
#include "app/tools/tool_factories.hpp"
#include "core/tools/tool_test_support.hpp"
#include "llm/provider_http.hpp"
#include "llm/providers/openai.hpp"
#include "llm/registry.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/sse.hpp"

namespace vorl::app::tools {
namespace {

using core::tools::test_support::text_of;
using nlohmann::json;
using terminal::test_support::OutputWatch;
using terminal::test_support::ShellTest;

// Drives the tool in two ways: directly, through a fixture that hands it a recording host and a
// session slot, and through a whole agent run built from the application's factory table. The slot
// starts empty, so a test can see the failure without a session; opening one fills the same slot
// the tool was built with, and the tool finds it on its next call. Results are compared as text, a
// failure with "error: " in front, while the host's records show which calls also emitted an
// event. The commands run in a real shell, so tests that kill or cancel must first let the command
// begin.
class ShellSessionToolTest : public ShellTest {
 protected:
  // Flattens success and failure into one string, so a test can compare either kind of answer with
  // a single equality.
  std::string call(json args, base::CancelToken token = {}) const {
    return text_of(tool_.execute(std::move(args), std::move(token)));
  }
  // Keeps a second owner in session_, through which a test reaches the shell's pid and output
  // without going through the slot.
  void open_session(terminal::SessionOptions options = {}) {
    session_ = start(std::move(options));
    *slot_->lock() = session_;
  }

  std::shared_ptr<vorl::testing::RecordingAppHost> host_ = std::make_shared<vorl::testing::RecordingAppHost>();
  Field<std::shared_ptr<terminal::ShellSession>> slot_ = make_field<std::shared_ptr<terminal::ShellSession>>();
  // Must stay below host_ and slot_: members are initialised in declaration order, and this one is
  // built from both.
  ShellSessionTool tool_{AppHandle(host_), slot_};
  std::shared_ptr<terminal::ShellSession> session_;
};

TEST_F(ShellSessionToolTest, NameDescriptionAndSchema) {
  EXPECT_EQ(tool_.name(), "bash");
  EXPECT_EQ(tool_.description().size(), 174U);
  // The keys come out in alphabetical order because nlohmann::json sorts object members, not in
  // the order the tool's source lists them.
  EXPECT_EQ(tool_.parameters().dump(),
            R"({"properties":{"command":{"description":"The shell command to execute","type":"string"}},)"
            R"("required":["command"],"type":"object"})");
}

TEST_F(ShellSessionToolTest, BadArgumentsAndAMissingSessionFailWithoutAnEvent) {
  // The four cases are a number, a missing key, a null and a value that is no object. No session
  // is open here, so getting the argument message also shows that arguments are checked before the
  // slot is read.
  for (const json& args : {json{{"command", 5}}, json::object(), json{{"command", nullptr}}, json("ls")}) {
    EXPECT_EQ(call(args), "error: command must be a string") << args;
  }
  EXPECT_EQ(call({{"command", "ls"}}), "error: Shell session not initialized");
  EXPECT_TRUE(host_->records().empty());
}

TEST_F(ShellSessionToolTest, ResultsAndTheirEvents) {
  open_session();
  struct Case {
    const char* command;
    std::string text;
  };
  // The parentheses around exit run it in a subshell: the status 3 is reported and the persistent
  // shell lives on for the next case. The refused vim is still an answer with exit code 1, not a
  // tool failure.
  const Case cases[] = {
      {"", "Exit code: 0"},
      {"false", "Exit code: 1"},
      {"echo kept", "Exit code: 0\n\nkept\n"},
      {"printf 'no end'; exit_code=3; (exit $exit_code)", "Exit code: 3\n\nno end"},
      {"vim x", "Exit code: 1\n\nCannot execute interactive command 'vim' in agent mode.\n"
                "Interactive commands like vi, nano, emacs, htop require a full terminal.\n"
                "Please edit the file locally and upload, or use a non-interactive alternative."},
  };
  for (const Case& c : cases) EXPECT_EQ(call({{"command", c.command}}), c.text) << c.command;
  const auto events = host_->events("shell_output");
  // One event for each case, so the empty command and the refused one are reported to the
  // application as well.
  ASSERT_EQ(events.size(), std::size(cases));
  // The time differs on each run, so it is read from the event and put back into the expected
  // text; index 2 is the "echo kept" case.
  const std::string timestamp = events[2]["timestamp"].get<std::string>();
  // Compares the raw text, since a parsed object would not reveal a change in key order.
  EXPECT_EQ(host_->event_texts("shell_output")[2],
            R"({"command":"echo kept","output":"kept\n","exit_code":0,"timestamp":")" + timestamp + R"("})");
  EXPECT_TRUE(base::parse_rfc3339(timestamp));
  EXPECT_TRUE(timestamp.ends_with("Z"));
}

TEST_F(ShellSessionToolTest, OutputLongerThanTheAgentKeepsIsCutWithItsRealSize) {
  open_session();
  struct Case {
    const char* command;
    std::size_t printed;
  };
  const Case cases[] = {
      {"head -c 200000 /dev/zero | tr '\\0' a", 200000},
      // Past what the shell keeps of a command's output, too.
      {"head -c 3000000 /dev/zero | tr '\\0' a", 3000000},
  };
  for (const Case& c : cases) {
    const std::string text = call({{"command", c.command}});
    // The note has to fit in the room the tool reserves. For 3000000 bytes printed and a
    // five-digit head, the note and the line feed before it take 58 bytes of the 120.
    EXPECT_LE(text.size(), agent::kMaxToolResultBytes) << c.command;
    const std::string head = "Exit code: 0\n\n";
    ASSERT_TRUE(text.starts_with(head + std::string(40000, 'a'))) << text.substr(0, 100);
    // The first character that is not an 'a' after the 14-byte head is the line feed the tool adds
    // before its note, so the difference is the number of output bytes kept.
    const std::size_t shown = text.find_first_not_of('a', head.size()) - head.size();
    EXPECT_EQ(text.substr(head.size() + shown),
              fmt::format("\n[output cut: {} bytes in all, the first {} shown]", c.printed, shown))
        << c.command;
  }
  // What the model is sent: the agent leaves it whole.
  const std::string text = call({{"command", cases[1].command}});
  EXPECT_EQ(agent::shorten_tool_text(text), text);
}

TEST_F(ShellSessionToolTest, TheEventKeepsItsKeyOrderAndItsTimeIsUtcWithTheFewestFractionDigits) {
  const auto time = base::parse_rfc3339("2024-05-06T07:08:09.250Z");
  ASSERT_TRUE(time);
  // A quarter of a second must print as .250, neither shortened to .25 nor padded with further
  // zeros; the negative exit code and the quotes in the output must survive too.
  EXPECT_EQ(shell_output_payload("c", "o \"q\"", -1, *time),
            R"({"command":"c","output":"o \"q\"","exit_code":-1,"timestamp":"2024-05-06T07:08:09.250Z"})");
}

TEST_F(ShellSessionToolTest, AShellThatEndsUnderACommand) {
  open_session();
  // Subscribed before the command is sent, so its echo cannot be missed.
  OutputWatch watch(session_->subscribe_output());
  std::string text;
  // Declared after text, so even when an assertion leaves the test early the thread is joined
  // before the string it writes is destroyed.
  std::jthread agent([&] { text = call({{"command", "sleep 30"}}); });
  // The kill has to land while the command runs. A shell that is already dead when the call
  // arrives gives the "channel closed" failure checked at the end instead.
  ASSERT_TRUE(watch.wait_for("sleep 30"));
  ASSERT_EQ(::kill(session_->pid(), SIGKILL), 0);
  // text is written on the other thread and may be read only after this join.
  agent.join();
  EXPECT_EQ(text, "Exit code: -1\n\nShell session terminated");
  EXPECT_EQ(call({{"command", "true"}}), "error: channel closed");
}

TEST_F(ShellSessionToolTest, ACancelledCallStopsWaiting) {
  open_session();
  base::CancelToken token;
  // Cancels through the original token while the call holds a copy; the two share their state. The
  // 300 ms let the command start, and sleep 5 leaves ample time before it would end by itself.
  std::jthread stop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    token.cancel();
  });
  EXPECT_EQ(call({{"command", "sleep 5"}}, token), "error: Command cancelled");
  // A cancelled call returns before the point where the tool emits its event.
  EXPECT_TRUE(host_->events("shell_output").empty());
}

// A loopback model that asks for two commands, then answers.
void script_two_commands(vorl::testing::FakeHttpServer& server) {
  auto tool_call = [](const char* id, const char* command) {
    // The arguments travel as a JSON text inside the JSON event.
    const std::string arguments = json(json{{"command", command}}.dump()).dump();
    // Doubled braces are fmt's escape for a single one, needed only in the formatted piece. The
    // arguments go in without added quotes because the second dump supplied them:
    // {"command":"pwd"} became "{\"command\":\"pwd\"}".
    return vorl::testing::Reply::stream({vorl::testing::sse_text(
        {fmt::format(R"({{"choices":[{{"index":0,"delta":{{"tool_calls":[{{"index":0,"id":"{}",)"
                     R"("type":"function","function":{{"name":"bash","arguments":{}}}}}]}}}}]}})",
                     id, arguments),
         R"({"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})", "[DONE]"})});
  };
  // Replies are used in order, one for each request. The first command changes directory and then
  // fails, so the second can show that the directory outlives a non-zero exit.
  server.enqueue(tool_call("c1", "cd /tmp && false"));
  server.enqueue(tool_call("c2", "pwd"));
  server.enqueue(vorl::testing::Reply::stream({vorl::testing::sse_text(
      {R"({"choices":[{"index":0,"delta":{"content":"Done."}}]})",
       R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})", "[DONE]"})}));
}

TEST_F(ShellSessionToolTest, AnAgentRunsCommandsInTheSharedShell) {
  vorl::testing::FreshAppState fresh;
  // Has to come before the tools are created, because the bash factory reads the stored handle at
  // the moment it runs.
  store_app_handle(AppHandle(host_));
  auto session = start();
  ASSERT_TRUE(session);
  *app_state().shell_session->lock() = session;
  // A second reader of the same shell, in the terminal panel's place.
  OutputWatch panel(session->subscribe_output());

  vorl::testing::FakeHttpServer server;
  auto client = llm::make_provider_http_client();
  ASSERT_TRUE(client);
  llm::PROVIDER_REGISTRY().insert(llm::Api::OpenAiCompletions,
                                  std::make_shared<llm::providers::OpenAiCompatProvider>(*client));
  script_two_commands(server);
  agent::AgentState state = agent::default_agent_state();
  state.model.base_url = server.url("/v1");
  state.tools = core::tools::create_tools_by_name({"bash"}, work_.path(), application_tool_factories());
  // A name without a factory is left out of the set, so the size proves that "bash" was found.
  ASSERT_EQ(state.tools.size(), 1U);
  agent::AgentHooks hooks;
  hooks.api_key_lookup = agent::make_hook<std::optional<std::string>(std::string)>(
      [](std::string) { return std::optional<std::string>("test-key"); });
  agent::Agent agent(std::move(state), std::move(hooks));

  llm::Message prompt;
  prompt.content.emplace_back(llm::ContentBlock::Text{"Where am I?", std::nullopt});
  auto result = agent.prompt_with_cancel(prompt);
  ASSERT_TRUE(result) << agent::fmt_agent_error(result.error());

  const auto requests = server.requests();
  // The prompt, then one request after each of the two tool results.
  ASSERT_EQ(requests.size(), 3U);
  auto tool_result_of = [](const vorl::testing::ReceivedRequest& request) {
    // Each request carries the conversation so far, so its last message is the result of the call
    // just made.
    return json::parse(request.body).at("messages").back();
  };
  EXPECT_EQ(tool_result_of(requests[1]).at("content"), "Exit code: 1");
  EXPECT_EQ(tool_result_of(requests[2]).at("content"), "Exit code: 0\n\n/tmp\n");
  const auto events = host_->events("shell_output");
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0]["command"], "cd /tmp && false");
  EXPECT_EQ(events[1]["output"], "/tmp\n");
  EXPECT_TRUE(panel.wait_for("cd /tmp && false"));
  EXPECT_TRUE(panel.wait_for("pwd\n/tmp\n"));
}

}  // namespace
}  // namespace vorl::app::tools
