// Reading streamed tool-call arguments, with the repair of missing braces.
#include "llm/providers/tool_calls.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "llm/providers/log_capture_for_tests.hpp"

namespace vorl::llm::providers {
namespace {

// Checks how argument text is read and repaired, and how a call's final id and name reach its
// message block. The first test runs each text through the parser under a log capture, comparing
// both the value and a fragment of the log; the second finishes one announced and one unannounced
// call in the same message.
constexpr std::string_view kTarget = "vorl_ai_llm::providers::openai_compat";

TEST(ParseToolArguments, RepairsMissingClosingBracesOnly) {
  struct Case {
    const char* arguments;
    const char* value;
    const char* log;
  };
  // The first text has 2 opening braces and 1 closing, so one is added. The second gets two, yet
  // its array stays open and the result is empty. The third has a surplus closing brace, which is
  // never removed.
  const Case cases[] = {
      {R"({"a":{"b":1})", R"({"a":{"b":1}})", "Fixed args by adding 1 closing braces"},
      {R"({"a":[1,{"b":2)", "{}", "Failed to parse tool arguments"},  // braces added, still broken
      {R"({"a":1}})", "{}", "mismatched braces: 1 open, 2 close"},
      {"[1,2]", "[1,2]", "Tool args does NOT start with '{': '[1,2]'"},
      {"not json", "{}", "Failed to parse tool arguments: error="},
  };
  for (const Case& c : cases) {
    test::LogCapture capture(kTarget);
    ToolLog log{base::log::get(kTarget), "[OPENAI_COMPAT]", false, false};
    EXPECT_EQ(parse_tool_arguments(c.arguments, 0, log), JsonValue::parse(c.value)) << c.arguments;
    EXPECT_TRUE(capture.contains(c.log)) << c.arguments;
  }
}

TEST(FinishToolCall, WritesTheFinalIdAndNameIntoTheBlock) {
  AssistantMessage message;
  // Announced with an empty id, so its block holds the generated id only if finishing overwrites
  // it.
  ToolCallBuffer started{"", "read", "{}", std::nullopt};
  start_tool_call_block(started, message);
  ToolCallBuffer never_started;
  ToolLog log{base::log::get(kTarget), "[OPENAI_COMPAT]", false, false};

  auto a = finish_tool_call(started, final_tool_call_id(started), final_tool_call_name(started, log),
                            JsonValue::object(), message);
  auto b = finish_tool_call(never_started, final_tool_call_id(never_started),
                            final_tool_call_name(never_started, log), JsonValue::object(), message);

  ASSERT_EQ(message.content.size(), 2U);
  EXPECT_EQ(a.content_index, 0U);
  EXPECT_EQ(b.content_index, 1U);
  EXPECT_NE(a.call.id, b.call.id);
  EXPECT_TRUE(a.call.id.starts_with("call_"));
  // The 5 characters of "call_" and 8 digits.
  EXPECT_EQ(a.call.id.size(), 13U);
  EXPECT_EQ(b.call.name, "unknown_tool");
  for (auto [index, call] : {std::pair{0, a.call}, std::pair{1, b.call}}) {
    const auto& block = std::get<ContentBlock::ToolCall>(message.content[index].value);
    EXPECT_EQ(block.id, call.id);
    EXPECT_EQ(block.name, call.name);
  }
}

}  // namespace
}  // namespace vorl::llm::providers
