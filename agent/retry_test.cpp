// Retry classification, pauses, the tool-call-order test and the display
// texts of the runtime's errors.
#include "agent/retry.hpp"

#include <gtest/gtest.h>

#include "agent/agent_error.hpp"
#include "agent/tool_results.hpp"

namespace vorl::agent {
namespace {

// Pins the failure-text rules, the pause arithmetic, the errors' display texts and two tool-result
// helpers to exact values. Each test feeds literal input to free functions and shares nothing with
// the others, so they can run in any order.
TEST(RetryRule, ClassifiesFailureTexts) {
  struct Case {
    const char* text;
    bool retryable;
  };
  // Markers match inside longer runs of digits: 15029 and 5020 both contain 502, while 520
  // contains no marker.
  const Case cases[] = {
      {"HTTP error: status 503 Service Unavailable", true},
      {"RATE LIMIT reached", true},
      {"Rate Limit", true},
      {"connection reset by peer", true},
      {"code 15029", true},
      {"code 5020", true},
      {"code 520", false},
      {"Authentication error: status 401", false},
      {"Provider not registered for OpenAiResponses", false},
      {"Request TIMEOUT", true},
      {"Temporary failure in name resolution", true},
      {"OVERLOADED", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_retryable_error(c.text), c.retryable) << c.text;
}

TEST(RetryRule, StatusCodesDecideWhateverTheBodySays) {
  // "slow down" holds no marker, so the status alone makes this retryable.
  EXPECT_TRUE(is_retryable_failure("API request failed: slow down", 429));
  EXPECT_TRUE(is_retryable_failure("API request failed: {\"error\":\"busy\"}", 500));
  EXPECT_TRUE(is_retryable_failure("x", 599));
  EXPECT_FALSE(is_retryable_failure("API request failed: bad key", 401));
  EXPECT_FALSE(is_retryable_failure("API request failed: bad request", 400));
  // The status 400 does not settle it, so the search goes on to the text and finds 503 there.
  EXPECT_TRUE(is_retryable_failure("API request failed: 503", 400));
  EXPECT_FALSE(is_retryable_failure("nothing", std::nullopt));
}

TEST(RetryRule, PausesDoubleUpToTheCap) {
  const RetryConfig config{8, 1000, 30000, 2.0};
  // Each value is 1000 * 2^(attempt - 1): the fifth is 16000, and the sixth would be 32000 but is
  // held at 30000.
  const std::uint64_t expected[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
  for (std::uint64_t attempt = 1; attempt <= 8; ++attempt) {
    EXPECT_EQ(retry_pause_ms(config, attempt), expected[attempt - 1]) << attempt;
  }
  // 1000 * 10^399 overflows a double to infinity, which becomes the largest 64-bit value; the cap
  // is set just as high so that it shows.
  EXPECT_EQ(retry_pause_ms(RetryConfig{8, 1000, UINT64_MAX, 10.0}, 400), UINT64_MAX);
  // 1000 * (-1)^1 is -1000, and a negative result means no pause.
  EXPECT_EQ(retry_pause_ms(RetryConfig{8, 1000, 5000, -1.0}, 2), 0U);
}

TEST(RetryRule, RecognisesToolCallOrderComplaints) {
  EXPECT_TRUE(is_tool_call_sequence_error(
      "LLM request failed: tool call result does not follow tool call"));
  // The same words as above in another case: this check does not fold its input.
  EXPECT_FALSE(is_tool_call_sequence_error("Tool Call Result Does Not Follow Tool Call"));
  EXPECT_TRUE(is_tool_call_sequence_error("error (2013) here"));
  EXPECT_TRUE(is_tool_call_sequence_error("invalid params, tool call id missing"));
  // The marker goes on with ", tool call", so its beginning alone is not enough.
  EXPECT_FALSE(is_tool_call_sequence_error("invalid params"));
}

TEST(AgentErrors, RenderTheirDisplayTexts) {
  EXPECT_EQ(fmt_agent_error({AgentError::AlreadyRunning{}}), "Agent is already running");
  EXPECT_EQ(fmt_agent_error({AgentError::InvalidState{"x"}}), "Invalid state: x");
  EXPECT_EQ(fmt_agent_error({AgentError::LlmRequestFailed{"x"}}), "LLM request failed: x");
  EXPECT_EQ(fmt_agent_error({AgentError::Aborted{}}), "Operation aborted");
  EXPECT_EQ(fmt_agent_error({AgentError::EventStreamEnded{}}), "Event stream ended unexpectedly");
  EXPECT_EQ(fmt_agent_error({AgentError::Other{"x"}}), "Other error: x");
  // Compared with the tool formatter's output and not a literal, so the two renderings must stay
  // the same.
  EXPECT_EQ(fmt_agent_error({AgentError::ToolExecutionFailed{"x"}}),
            fmt_tool_error({ToolError::ExecutionFailed{"x"}}));
  EXPECT_EQ(fmt_tool_error({ToolError::NotFound{"read"}}), "Tool not found: read");
  EXPECT_EQ(fmt_tool_error({ToolError::ValidationFailed{"x"}}), "Tool validation failed: x");
  EXPECT_EQ(fmt_tool_error({ToolError::Aborted{}}), "Tool was aborted");
}

TEST(ToolResults, SkippedResultAnswersTheCall) {
  const llm::Message message = skipped_tool_result("call_1", "read");
  EXPECT_EQ(message.role, llm::Role::ToolResult);
  EXPECT_EQ(message.is_error, true);
  EXPECT_EQ(message.tool_call_id, "call_1");
  EXPECT_EQ(message.tool_name, "read");
  ASSERT_EQ(message.content.size(), 1U);
  EXPECT_EQ(message.content[0], llm::ContentBlock(llm::ContentBlock::Text{
                                    "Skipped due to queued user message.", std::nullopt}));
}

TEST(ToolResults, LongTextsAreCutAtACharacterBoundary) {
  // The total counts bytes, which is why the two-byte character below leaves it at 50001.
  const std::string marker = "...\n\n[Truncated: 50001 chars total, showing first 50000 chars]";
  // Exactly 50000 bytes is still within the limit and comes back without a marker.
  EXPECT_EQ(shorten_tool_text(std::string(50000, 'a')), std::string(50000, 'a'));
  EXPECT_EQ(shorten_tool_text(std::string(50001, 'a')), std::string(50000, 'a') + marker);
  // A two-byte character over bytes 49999 and 50000.
  std::string text(50001, 'a');
  // These two bytes are one UTF-8 character. A cut at 50000 would keep its first byte only, so the
  // kept text ends one byte earlier, at 49999.
  text[49999] = '\xC3';
  text[50000] = '\xA9';
  EXPECT_EQ(shorten_tool_text(text), std::string(49999, 'a') + marker);
}

}  // namespace
}  // namespace vorl::agent
