// The diagnostic renderings of log lines, long values cut.
#include <string>

#include <gtest/gtest.h>

#include "core/session/records/render.hpp"

namespace vorl::core::session {
namespace {

// Checks the renderings character by character, since each renderer appends to a string and this
// helper gives it an empty one and returns the result. The cases go from single enumeration names
// through costs and content blocks to a whole assistant message, which nests the earlier forms.
template <class T, class Fn>
std::string render(const T& value, Fn fn) {
  std::string out;
  fn(value, out);
  return out;
}

TEST(Render, EnumerationsAndOptionalLevel) {
  EXPECT_EQ(render(llm::Role::ToolResult, fmt_role), "ToolResult");
  EXPECT_EQ(render(llm::ImageFormat::Jpeg, fmt_image_format), "Jpeg");
  EXPECT_EQ(render(std::optional<llm::ThinkingLevel>{}, fmt_optional_thinking_level), "None");
  EXPECT_EQ(render(std::optional{llm::ThinkingLevel::Xhigh}, fmt_optional_thinking_level),
            "Some(Xhigh)");
}

TEST(Render, CostAndUsage) {
  EXPECT_EQ(render(llm::Cost{}, fmt_cost),
            "Cost { input: 0.0, output: 0.0, cache_read: 0.0, cache_write: 0.0, total: 0.0 }");
  // The costs cover the number forms: 1.5 as it is, a whole zero as `0.0`, and very small or large
  // values with a bare exponent, `1e-7` and `1e21`.
  llm::Usage u{10, 20, 0, 0, 30, {1.5, 1e-7, 0, 0, 1e21}};
  EXPECT_EQ(render(u, fmt_usage),
            "Usage { input: 10, output: 20, cache_read: 0, cache_write: 0, total_tokens: 30, cost: "
            "Cost { input: 1.5, output: 1e-7, cache_read: 0.0, cache_write: 0.0, total: 1e21 } }");
}

TEST(Render, ContentBlocks) {
  using B = llm::ContentBlock;
  EXPECT_EQ(render(B(B::Text{"a\"b\\\n", std::nullopt}), fmt_content_block),
            R"(Text { text: "a\"b\\\n", signature: None })");
  // The explicit length 4 is needed because the text starts with a zero byte; without it the
  // string would end there and be empty. Zero and tab have short escapes, while the other two
  // control characters are written in hexadecimal.
  EXPECT_EQ(render(B(B::Text{std::string("\0\x1b\x7f\t", 4), "s"}), fmt_content_block),
            R"(Text { text: "\0\u{1b}\u{7f}\t", signature: Some("s") })");
  EXPECT_EQ(render(B(B::Thinking{"t", "sig"}), fmt_content_block),
            R"(Thinking { thinking: "t", signature: Some("sig") })");
  // The data is far beyond the 200-byte limit, yet no cut note appears, because only its length is
  // rendered.
  EXPECT_EQ(render(B(B::Image{std::string(5000, 'A'), "image/png", llm::ImageFormat::Png}),
                   fmt_content_block),
            R"(Image { data: <5000 bytes>, mime_type: "image/png", format: Some(Png) })");
  EXPECT_EQ(render(B(B::ToolCall{"c1", "read", {{"path", "/x"}}, std::nullopt}), fmt_content_block),
            R"(ToolCall { id: "c1", name: "read", arguments: {"path":"/x"}, thought_signature: None })");
  // 250 bytes against a limit of 200 leave 50 unshown, and the note must stand between the closing
  // quote and the comma.
  const std::string cut = render(B(B::Text{std::string(250, 'x'), std::nullopt}), fmt_content_block);
  EXPECT_EQ(cut, "Text { text: \"" + std::string(200, 'x') + "\"…(+50 bytes), signature: None }");
}

TEST(Render, AssistantMessage) {
  // Role, usage, error message and timestamp are left unset, so the expected text also fixes their
  // defaults: Assistant, zero counts, None and the epoch.
  llm::AssistantMessage m;
  m.content.push_back(llm::ContentBlock::Text{"hi", std::nullopt});
  m.api = llm::Api::DeepSeekChat;
  m.provider = "deepseek";
  m.model = "deepseek-chat";
  m.stop_reason = llm::StopReason::ToolUse;
  EXPECT_EQ(render(m, fmt_assistant_message),
            "AssistantMessage { role: Assistant, content: [Text { text: \"hi\", signature: None }], "
            "api: DeepSeekChat, provider: \"deepseek\", model: \"deepseek-chat\", usage: Usage { "
            "input: 0, output: 0, cache_read: 0, cache_write: 0, total_tokens: 0, cost: Cost { "
            "input: 0.0, output: 0.0, cache_read: 0.0, cache_write: 0.0, total: 0.0 } }, "
            "stop_reason: ToolUse, error_message: None, timestamp: 1970-01-01T00:00:00+00:00 }");
}

}  // namespace
}  // namespace vorl::core::session
