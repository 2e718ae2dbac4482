// The wiki tool end to end: an agent with the start-up tool set, talking to
// a loopback fake model service, writes a page and then finds it; the panel's
// wiki_read then shows what the model wrote.
#include <gtest/gtest.h>

#include "agent/agent.hpp"
#include "app/commands/command_harness_for_tests.hpp"
#include "app/tools/tool_factories.hpp"
#include "core/tools/tool_sets.hpp"
#include "core/wiki/wiki_test_support.hpp"
#include "llm/provider_http.hpp"
#include "llm/providers/openai.hpp"
#include "llm/registry.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/sse.hpp"

namespace vorl::app::tools {
namespace {

using llm::ContentBlock;
using llm::JsonValue;

std::string tool_call(const char* id, const JsonValue& arguments) {
  const JsonValue chunk = {
      {"choices",
       {{{"index", 0},
         {"delta",
          {{"tool_calls",
            {{{"index", 0},
              {"id", id},
              {"type", "function"},
              {"function", {{"name", "wiki"}, {"arguments", arguments.dump()}}}}}}}}}}}};
  return vorl::testing::sse_text(
      {chunk.dump(), R"({"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})",
       "[DONE]"});
}

class WikiToolEndToEnd : public core::wiki::test_support::WikiTest {};

TEST_F(WikiToolEndToEnd, TheModelWritesThenSearchesAPage) {
  vorl::testing::FakeHttpServer server;
  auto client = llm::make_provider_http_client();
  ASSERT_TRUE(client);
  llm::PROVIDER_REGISTRY().insert(llm::Api::OpenAiCompletions,
                                  std::make_shared<llm::providers::OpenAiCompatProvider>(*client));
  server.enqueue(vorl::testing::Reply::stream({tool_call(
      "c1",
      {{"action", "write"}, {"path", "pages/e2e.md"}, {"content", "Hello from the agent\n"}})}));
  server.enqueue(
      vorl::testing::Reply::stream({tool_call("c2", {{"action", "search"}, {"query", "HELLO"}})}));
  server.enqueue(vorl::testing::Reply::stream({vorl::testing::sse_text(
      {R"({"choices":[{"index":0,"delta":{"content":"Saved and found."}}]})",
       R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})", "[DONE]"})}));

  agent::AgentState state = agent::default_agent_state();
  state.model.base_url = server.url("/v1");
  state.tools = core::tools::create_startup_tools(home_.path(), application_tool_factories());
  agent::AgentHooks hooks;
  hooks.api_key_lookup = agent::make_hook<std::optional<std::string>(std::string)>(
      [](std::string) { return std::optional<std::string>("test-key"); });
  agent::Agent agent(std::move(state), std::move(hooks));

  llm::Message prompt;
  prompt.content.emplace_back(ContentBlock::Text{"Note this down.", std::nullopt});
  auto result = agent.prompt_with_cancel(prompt);
  ASSERT_TRUE(result) << agent::fmt_agent_error(result.error());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3U);
  bool offered = false;
  const JsonValue first = JsonValue::parse(requests[0].body);
  for (const JsonValue& tool : first.at("tools")) {
    offered = offered || tool.at("function").at("name") == "wiki";
  }
  EXPECT_TRUE(offered);
  const JsonValue after_write = JsonValue::parse(requests[1].body).at("messages");
  EXPECT_EQ(after_write.back().at("content"), "OK: wrote pages/e2e.md");
  const JsonValue after_search = JsonValue::parse(requests[2].body).at("messages");
  EXPECT_EQ(after_search.back().at("content"),
            "📄 pages/e2e.md (lines: [1])\n   Hello from the agent");

  vorl::testing::CommandHarness harness;
  const auto read =
      vorl::testing::reply_json(harness.call("wiki_read", {{"path", "pages/e2e.md"}}));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, "Hello from the agent\n");
}

}  // namespace
}  // namespace vorl::app::tools
