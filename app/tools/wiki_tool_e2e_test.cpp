// The wiki tool end to end: after `initialize`, the agent with the start-up
// tool set, talking to a loopback fake model service, writes a page and then
// finds it; the panel's wiki_read then shows what the model wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "agent/agent.hpp"
#include "app/app_state.hpp"
#include "app/app_state_for_tests.hpp"
#include "app/commands/command_harness_for_tests.hpp"
#include "core/config/paths.hpp"
#include "core/wiki/wiki_test_support.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/sse.hpp"

namespace vorl::app::tools {
namespace {

namespace fs = std::filesystem;
using llm::JsonValue;

constexpr const char* kKeyVariable = "VORL_WIKI_E2E_KEY";

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The configured model "m1" of provider "local", served at `base_url`.
void configure_model(const std::string& base_url) {
  write_text(core::config::settings_path(),
             JsonValue{{"active_provider", "local"}, {"active_model", "m1"}}.dump());
  const JsonValue model = {
      {"id", "m1"},
      {"name", "Model One"},
      {"base_url", base_url},
      {"api_key_env", kKeyVariable},
      {"api_type", "openai"},
      {"reasoning", false},
      {"vision", false},
      {"input", {"text"}},
      {"cost", {{"input", 0}, {"output", 0}, {"cache_read", 0}, {"cache_write", 0}}},
      {"context_window", 100000},
      {"max_tokens", 1000}};
  write_text(
      core::config::models_config_path(),
      JsonValue{{"providers", {{"local", {{"user_agent", nullptr}, {"models", {model}}}}}}}.dump());
}

std::string wiki_call(const char* id, const JsonValue& arguments) {
  const JsonValue call = {{"index", 0},
                          {"id", id},
                          {"type", "function"},
                          {"function", {{"name", "wiki"}, {"arguments", arguments.dump()}}}};
  const JsonValue chunk = {
      {"choices", {{{"index", 0}, {"delta", {{"tool_calls", JsonValue::array({call})}}}}}}};
  return vorl::testing::sse_text(
      {chunk.dump(), R"({"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})",
       "[DONE]"});
}

class WikiToolEndToEnd : public core::wiki::test_support::WikiTest {
 protected:
  void SetUp() override { ::setenv(kKeyVariable, "sk-test", 1); }
  void TearDown() override { ::unsetenv(kKeyVariable); }

  vorl::testing::FreshAppState fresh_;
  vorl::testing::CommandHarness commands_;
};

TEST_F(WikiToolEndToEnd, TheModelWritesThenSearchesAPage) {
  vorl::testing::FakeHttpServer server;
  configure_model(server.url("/v1"));
  ASSERT_EQ(vorl::testing::reply_json(commands_.call("initialize")), JsonValue());
  const std::shared_ptr<agent::Agent> agent = *app_state().agent->lock();
  ASSERT_NE(agent, nullptr);

  server.enqueue(vorl::testing::Reply::stream({wiki_call(
      "c1",
      {{"action", "write"}, {"path", "pages/e2e.md"}, {"content", "Hello from the agent\n"}})}));
  server.enqueue(
      vorl::testing::Reply::stream({wiki_call("c2", {{"action", "search"}, {"query", "HELLO"}})}));
  server.enqueue(vorl::testing::Reply::stream({vorl::testing::sse_text(
      {R"({"choices":[{"index":0,"delta":{"content":"Saved and found."}}]})",
       R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})", "[DONE]"})}));
  llm::Message prompt;
  prompt.content.emplace_back(llm::ContentBlock::Text{"Note this down.", std::nullopt});
  auto result = agent->prompt_with_cancel(prompt);
  ASSERT_TRUE(result) << agent::fmt_agent_error(result.error());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3U);
  const JsonValue first = JsonValue::parse(requests[0].body);
  bool offered = false;
  for (const JsonValue& tool : first.at("tools")) {
    offered = offered || tool.at("function").at("name") == "wiki";
  }
  EXPECT_TRUE(offered);
  const JsonValue after_write = JsonValue::parse(requests[1].body).at("messages");
  EXPECT_EQ(after_write.back().at("content"), "OK: wrote pages/e2e.md");
  const JsonValue after_search = JsonValue::parse(requests[2].body).at("messages");
  EXPECT_EQ(after_search.back().at("content"),
            "📄 pages/e2e.md (lines: [1])\n   Hello from the agent");

  const auto read =
      vorl::testing::reply_json(commands_.call("wiki_read", {{"path", "pages/e2e.md"}}));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, "Hello from the agent\n");
}

}  // namespace
}  // namespace vorl::app::tools
