// The adapter between core tools and the agent.
#include "core/tools/tool_adapter.hpp"

#include <gtest/gtest.h>

namespace vorl::core::tools {
namespace {

// Checks the adapter against a stub tool that returns a fixed result and records what it was
// called with. Its records are mutable because the Tool methods are const, and public so that a
// test holding the stub can read them after going through the adapter.
class StubTool final : public Tool {
 public:
  StubTool(std::string name, ToolResult result)
      : name_(std::move(name)), result_(std::move(result)) {}
  std::string_view name() const override { return name_; }
  std::string_view description() const override { return "stub"; }
  // Each call yields a different schema, numbered from 1, so a second call by the adapter would
  // show as "built": 2.
  nlohmann::json parameters() const override {
    return {{"type", "object"}, {"built", ++built_}};
  }
  ToolResult execute(nlohmann::json arguments, base::CancelToken token) const override {
    last_arguments_ = arguments;
    saw_cancelled_ = token.is_cancelled();
    return result_;
  }
  mutable int built_ = 0;
  mutable nlohmann::json last_arguments_;
  mutable bool saw_cancelled_ = false;

 private:
  std::string name_;
  ToolResult result_;
};

// The names are not in alphabetical order, so sorted output would fail as well.
TEST(ToolAdapter, WrapsEachToolInOrderWithItsSchemaTakenOnce) {
  EXPECT_TRUE(wrap_tools_in_adapters({}).empty());
  std::vector<std::shared_ptr<const Tool>> tools;
  for (const char* name : {"read", "bash", "edit", "write"}) {
    tools.push_back(std::make_shared<StubTool>(name, ToolOutput::text("x")));
  }
  const auto adapters = wrap_tools_in_adapters(tools);
  ASSERT_EQ(adapters.size(), 4U);
  const char* names[] = {"read", "bash", "edit", "write"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(adapters[i]->name(), names[i]);
    EXPECT_EQ(adapters[i]->label(), names[i]);
    EXPECT_EQ(adapters[i]->description(), "stub");
    EXPECT_EQ(adapters[i]->parameters(), (nlohmann::json{{"type", "object"}, {"built", 1}}));
    // The repeat is deliberate: reading the schema again must still show the count 1 from
    // construction.
    EXPECT_EQ(adapters[i]->parameters(), (nlohmann::json{{"type", "object"}, {"built", 1}}));
  }
  EXPECT_EQ(adapters[0]->debug_text(), "ToolAdapter { tool: \"read\" }");
}

TEST(ToolAdapter, PassesContentOnDropsDetailsAndRendersFailures) {
  ToolOutput output = ToolOutput::text("hello");
  // Gives the details a value, so that the null expected below proves they were dropped and not
  // just empty from the start.
  output.details = {{"n", 1}};
  auto ok_tool = std::make_shared<StubTool>("ok", output);
  ToolAdapter ok(ok_tool);
  base::CancelToken token;
  // Cancelled before the call; the stub only notes this and still returns its result, so the call
  // succeeds.
  token.cancel();
  auto result = ok.execute("id", {{"a", 1}}, token, std::nullopt);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->content, output.content);
  EXPECT_TRUE(result->details.is_null());
  EXPECT_EQ(ok_tool->last_arguments_, (nlohmann::json{{"a", 1}}));
  EXPECT_TRUE(ok_tool->saw_cancelled_);  // the call's token reaches the tool

  ToolAdapter failing(std::make_shared<StubTool>(
      "bash", std::unexpected(ToolFailure("Failed to receive response: channel closed"))));
  auto failed = failing.execute("id", nullptr, base::CancelToken(), std::nullopt);
  ASSERT_FALSE(failed);
  // The prefix comes from the agent's formatting of ExecutionFailed; the rest is the tool's
  // message unchanged.
  EXPECT_EQ(agent::fmt_tool_error(failed.error()),
            "Tool execution failed: Failed to receive response: channel closed");
}

}  // namespace
}  // namespace vorl::core::tools
