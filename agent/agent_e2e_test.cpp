// The agent end to end against the chat-completions provider talking to a
// loopback fake server: a reply that reasons first, calls a tool and answers.
#include <gtest/gtest.h>

#include <memory>

#include "agent/agent.hpp"
#include "agent/scripted_provider_for_tests.hpp"
#include "llm/provider_http.hpp"
#include "llm/providers/openai.hpp"
#include "llm/registry.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/sse.hpp"

namespace vorl::agent {
namespace {

using llm::ContentBlock;
using llm::JsonValue;

// An agent with a "read" tool on the chat-completions provider, which talks
// to a loopback fake server the test gives its replies.
class AgentEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = llm::make_provider_http_client();
    ASSERT_TRUE(client);
    llm::PROVIDER_REGISTRY().insert(llm::Api::OpenAiCompletions,
                                    std::make_shared<llm::providers::OpenAiCompatProvider>(*client));
  }

  auto ask_what_is_in_a_txt() {
    AgentState state = default_agent_state();
    state.model.base_url = server_.url("/v1");
    state.tools.push_back(std::make_shared<vorl::testing::FunctionTool>(
        "read", [](const JsonValue& args, const base::CancelToken&) {
          return vorl::testing::text_result("contents of " + args.value("path", std::string()));
        }));
    AgentHooks hooks;
    hooks.api_key_lookup = make_hook<std::optional<std::string>(std::string)>(
        [](std::string) { return std::optional<std::string>("test-key"); });
    agent_ = std::make_unique<Agent>(std::move(state), std::move(hooks));

    llm::Message prompt;
    prompt.content.emplace_back(ContentBlock::Text{"What is in a.txt?", std::nullopt});
    return agent_->prompt_with_cancel(prompt);
  }

  vorl::testing::FakeHttpServer server_;
  std::unique_ptr<Agent> agent_;
};

TEST_F(AgentEndToEnd, AReasoningFirstReplyKeepsItsAnswerAndItsToolRuns) {
  server_.enqueue(vorl::testing::Reply::stream(
      {vorl::testing::sse_text(
           {R"({"choices":[{"index":0,"delta":{"reasoning_content":"Think "}}]})",
            R"({"choices":[{"index":0,"delta":{"reasoning_content":"first."}}]})",
            R"({"choices":[{"index":0,"delta":{"content":"Reading it."}}]})",
            R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"c1","type":"function","function":{"name":"read","arguments":"{\"path\":"}}]}}]})",
            R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"\"a.txt\"}"}}]}}]})",
            R"({"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})"}),
       vorl::testing::sse_text({"[DONE]"})},
      std::chrono::milliseconds(5)));
  server_.enqueue(vorl::testing::Reply::stream({vorl::testing::sse_text(
      {R"({"choices":[{"index":0,"delta":{"reasoning_content":"Got it."}}]})",
       R"({"choices":[{"index":0,"delta":{"content":"It says hello."}}]})",
       R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})", "[DONE]"})}));

  auto result = ask_what_is_in_a_txt();
  ASSERT_TRUE(result) << fmt_agent_error(result.error());
  ASSERT_EQ(result->size(), 4U);
  EXPECT_EQ((*result)[1].content,
            (std::vector<ContentBlock>{
                ContentBlock::Thinking{"Think first.", std::nullopt},
                ContentBlock::Text{"Reading it.", std::nullopt},
                ContentBlock::ToolCall{"c1", "read", JsonValue{{"path", "a.txt"}}, std::nullopt}}));
  EXPECT_EQ((*result)[2].tool_call_id, "c1");
  EXPECT_EQ((*result)[3].content,
            (std::vector<ContentBlock>{ContentBlock::Thinking{"Got it.", std::nullopt},
                                       ContentBlock::Text{"It says hello.", std::nullopt}}));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer test-key");
  const JsonValue second = JsonValue::parse(requests[1].body);
  const JsonValue& messages = second.at("messages");
  ASSERT_EQ(messages.size(), 4U);  // system, user, assistant, tool
  EXPECT_EQ(messages[2].at("tool_calls")[0].at("id"), "c1");
  EXPECT_NE(messages[2].at("content").get<std::string>().find("Reading it."), std::string::npos);
  EXPECT_EQ(messages[3].at("role"), "tool");
  EXPECT_EQ(messages[3].at("content"), "contents of a.txt");
  EXPECT_EQ(agent_->state_snapshot().messages.size(), 4U);
}

// A call the model wrote in its reasoning runs, and the next request carries
// it as a call of the assistant message, so the service accepts its result.
TEST_F(AgentEndToEnd, ACallWrittenAsTextGoesBackWithItsResult) {
  server_.enqueue(vorl::testing::Reply::stream({vorl::testing::sse_text(
      {R"({"choices":[{"index":0,"delta":{"reasoning_content":"<tool_call>read<arg_key>path</arg_key><arg_value>a.txt</arg_value></tool_call>"}}]})",
       R"({"choices":[{"index":0,"delta":{"content":"Reading it."}}]})",
       R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})", "[DONE]"})}));
  server_.enqueue(vorl::testing::Reply::stream({vorl::testing::sse_text(
      {R"({"choices":[{"index":0,"delta":{"content":"It says hello."}}]})",
       R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})", "[DONE]"})}));

  auto result = ask_what_is_in_a_txt();
  ASSERT_TRUE(result) << fmt_agent_error(result.error());
  ASSERT_EQ(result->size(), 4U);
  const std::string id = (*result)[2].tool_call_id.value_or("");
  EXPECT_TRUE(id.starts_with("call_")) << id;
  ASSERT_FALSE((*result)[1].content.empty());
  EXPECT_EQ((*result)[1].content.back(),
            (ContentBlock::ToolCall{id, "read", JsonValue{{"path", "a.txt"}}, std::nullopt}));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2U);
  const JsonValue second = JsonValue::parse(requests[1].body);
  const JsonValue& messages = second.at("messages");
  ASSERT_EQ(messages.size(), 4U);  // system, user, assistant, tool
  ASSERT_TRUE(messages[2].contains("tool_calls")) << messages[2].dump();
  EXPECT_EQ(messages[2].at("tool_calls")[0].at("id"), id);
  EXPECT_EQ(messages[2].at("tool_calls")[0].at("function").at("name"), "read");
  EXPECT_EQ(messages[3].at("role"), "tool");
  EXPECT_EQ(messages[3].at("tool_call_id"), id);
}

}  // namespace
}  // namespace vorl::agent
