// JSON texts and display names of the shared enumerations.
#include "llm/enums.hpp"

#include <gtest/gtest.h>

namespace vorl::llm {
namespace {

// Pins the texts of the enumerations, since a table row out of place would otherwise go unnoticed
// by the compiler. The Api table is checked row by row in both directions; for the others, samples
// are taken where upper and lower case matter.
TEST(EnumsTest, ApiTextsAndNames) {
  const std::pair<std::string_view, std::string_view> expected[kApiCount] = {
      {"open-ai-completions", "OpenAiCompletions"},
      {"open-ai-responses", "OpenAiResponses"},
      {"anthropic-messages", "AnthropicMessages"},
      {"anthropic-compat-messages", "AnthropicCompatMessages"},
      {"deep-seek-chat", "DeepSeekChat"},
      {"qwen3-chat", "Qwen3Chat"},
      {"mini-max-chat", "MiniMaxChat"},
      {"google-generative-ai", "GoogleGenerativeAi"},
      {"google-vertex", "GoogleVertex"},
      {"azure-open-ai", "AzureOpenAi"},
  };
  for (std::size_t i = 0; i < kApiCount; ++i) {
    // The list above must follow the declaration order of Api, because the loop index is cast to
    // the enumerator.
    const Api api = static_cast<Api>(i);
    EXPECT_EQ(json_text(api), expected[i].first);
    EXPECT_EQ(display_name(api), expected[i].second);
    EXPECT_EQ(parse_api(expected[i].first), api);
  }
}

TEST(EnumsTest, TextsWhoseCaseMatters) {
  EXPECT_EQ(json_text(Role::ToolResult), "toolresult");
  EXPECT_EQ(display_name(Role::ToolResult), "ToolResult");
  EXPECT_EQ(json_text(StopReason::ToolUse), "toolUse");
  EXPECT_EQ(display_name(StopReason::ToolUse), "ToolUse");
  EXPECT_EQ(json_text(ThinkingLevel::Xhigh), "Xhigh");
  EXPECT_EQ(json_text(ImageFormat::Jpeg), "Jpeg");
  // These three inputs differ from the accepted texts "toolresult", "toolUse" and "Png" in case
  // alone, and must be refused.
  EXPECT_EQ(parse_role("toolResult"), std::nullopt);
  EXPECT_EQ(parse_stop_reason("tooluse"), std::nullopt);
  EXPECT_EQ(parse_image_format("png"), std::nullopt);
  EXPECT_EQ(parse_thinking_level("Medium"), ThinkingLevel::Medium);
}

}  // namespace
}  // namespace vorl::llm
