// The wiki tool end to end: after `initialize`, the agent with the start-up
// tool set, talking to a loopback fake model service, writes a page and then
// finds it; the panel's wiki_read then shows what the model wrote.
#include <gtest/gtest.h>

#include <cstdlib>

#include "agent/agent.hpp"
#include "app/app_state.hpp"
#include "app/app_state_for_tests.hpp"
#include "app/commands/command_harness_for_tests.hpp"
#include "app/tools/model_script_for_tests.hpp"
#include "core/wiki/wiki_test_support.hpp"
#include "testing/fake_http_server.hpp"

namespace vorl::app::tools {
namespace {

using llm::JsonValue;

// Runs one scripted conversation through an agent that the initialize command built, then reads
// the result back by a second route. The model settings and the key's environment variable must be
// in place before initialize, and the scripted replies before the prompt. What the tool answered
// is read from the requests the fake server received, since each result travels back to the model
// in the next one.
constexpr const char* kWikiKeyVariable = "VORL_WIKI_E2E_KEY";

std::string wiki_call(const char* id, const JsonValue& arguments) {
  return vorl::testing::tool_call_reply("wiki", id, arguments);
}

class WikiToolEndToEnd : public core::wiki::test_support::WikiTest {
 protected:
  void SetUp() override { ::setenv(kWikiKeyVariable, "sk-test", 1); }
  void TearDown() override { ::unsetenv(kWikiKeyVariable); }

  // Declared before the command harness, so it is constructed first and destroyed last.
  vorl::testing::FreshAppState fresh_;
  vorl::testing::CommandHarness commands_;
};

TEST_F(WikiToolEndToEnd, TheModelWritesThenSearchesAPage) {
  vorl::testing::FakeHttpServer server;
  vorl::testing::configure_model(server.url("/v1"), kWikiKeyVariable);
  ASSERT_EQ(vorl::testing::reply_json(commands_.call("initialize")), JsonValue());
  // Copies the shared pointer out; the lock is released at the end of this statement and is not
  // held during the prompt.
  const std::shared_ptr<agent::Agent> agent = *app_state().agent->lock();
  ASSERT_NE(agent, nullptr);

  server.enqueue(vorl::testing::Reply::stream({wiki_call(
      "c1",
      {{"action", "write"}, {"path", "pages/e2e.md"}, {"content", "Hello from the agent\n"}})}));
  // The query is in capitals while the page says "Hello", so a hit also shows that the search
  // ignores case.
  server.enqueue(
      vorl::testing::Reply::stream({wiki_call("c2", {{"action", "search"}, {"query", "HELLO"}})}));
  server.enqueue(vorl::testing::Reply::stream({vorl::testing::text_reply("Saved and found.")}));
  llm::Message prompt;
  prompt.content.emplace_back(llm::ContentBlock::Text{"Note this down.", std::nullopt});
  auto result = agent->prompt_with_cancel(prompt);
  ASSERT_TRUE(result) << agent::fmt_agent_error(result.error());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3U);
  const JsonValue first = JsonValue::parse(requests[0].body);
  bool offered = false;
  // The first request lists the tools offered to the model, which shows that the start-up set
  // includes the wiki without the test adding it.
  for (const JsonValue& tool : first.at("tools")) {
    offered = offered || tool.at("function").at("name") == "wiki";
  }
  EXPECT_TRUE(offered);
  const JsonValue after_write = JsonValue::parse(requests[1].body).at("messages");
  // The last message of the second request is the answer to the write; the third request ends with
  // the search's answer in the same way.
  EXPECT_EQ(after_write.back().at("content"), "OK: wrote pages/e2e.md");
  const JsonValue after_search = JsonValue::parse(requests[2].body).at("messages");
  EXPECT_EQ(after_search.back().at("content"),
            "📄 pages/e2e.md (lines: [1])\n   Hello from the agent");

  // Reads through the panel's command instead of the tool, and expects the exact text with its
  // final line feed, which the search hit does not show.
  const auto read =
      vorl::testing::reply_json(commands_.call("wiki_read", {{"path", "pages/e2e.md"}}));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, "Hello from the agent\n");
}

}  // namespace
}  // namespace vorl::app::tools
