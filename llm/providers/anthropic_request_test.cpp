// Messages request bodies: turns, tool calls and results, token limits, URLs.
#include "llm/providers/anthropic_request.hpp"

#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "llm/providers/provider_fixture_for_tests.hpp"

namespace vorl::llm::providers {
namespace {

using test::make_message;

// Checks request bodies by building small contexts and comparing the JSON text or the settled
// numbers with what is expected. The conversation tests cover block order, the grouping of results
// and the form in which thinking goes back; the others cover token limits, optional body members
// and endpoint URLs. Comparing serialized text also pins key order and shows when a member appears
// that should be absent.
Message tool_result(std::string id, std::string text, std::optional<bool> is_error) {
  Message m = make_message(Role::ToolResult, {ContentBlock::Text{std::move(text), std::nullopt}});
  m.tool_call_id = std::move(id);
  m.is_error = is_error;
  return m;
}

// Converts with thinking_on left at its default of false, so signed thinking appears as text in
// these results.
std::string messages_json(const Context& context) {
  JsonValue list = JsonValue::array();
  for (const AnthropicTurn& turn : convert_messages_anthropic(context).messages) {
    list.push_back(anthropic_turn_to_value(turn));
  }
  return base::json::to_json_text(list);
}

TEST(ConvertMessagesAnthropic, ToolCallsAndResultsTravelAsBlocks) {
  Context context;
  // An empty prompt is still a prompt: the check below wants "" back, not an absent value.
  context.system_prompt = "";
  context.messages = {
      make_message(Role::User, {ContentBlock::Text{"hi", std::nullopt}, ContentBlock::Text{"", std::nullopt}}),
      make_message(Role::User, {ContentBlock::Text{"", std::nullopt}}),  // nothing left: dropped
      make_message(Role::Assistant,
              {ContentBlock::Thinking{"", "sig"}, ContentBlock::Text{"Reading.", std::nullopt},
               ContentBlock::ToolCall{"t1", "read", JsonValue{{"b", 1}, {"a", 2}}, std::nullopt},
               ContentBlock::ToolCall{"t2", "ls", JsonValue::object(), std::nullopt}}),
      tool_result("t1", "text", std::nullopt),
      tool_result("t2", "boom", true),
      make_message(Role::User, {ContentBlock::Image{"QUJD", "image/png", ImageFormat::Png}}),
      make_message(Role::System, {ContentBlock::Text{"note", std::nullopt}}),
  };
  EXPECT_EQ(convert_messages_anthropic(context).system, "");
  // The results for t1 and t2 share one user turn, whereas the image and the system note, both
  // sent as user, stay separate turns. The arguments were given as b then a and come out sorted.
  EXPECT_EQ(messages_json(context),
            R"([{"content":[{"text":"hi","type":"text"}],"role":"user"},)"
            R"({"content":[{"text":"<thinking></thinking>","type":"text"},{"text":"Reading.","type":"text"},)"
            R"({"id":"t1","input":{"a":2,"b":1},"name":"read","type":"tool_use"},)"
            R"({"id":"t2","input":{},"name":"ls","type":"tool_use"}],"role":"assistant"},)"
            R"({"content":[{"content":[{"text":"text","type":"text"}],"is_error":false,"tool_use_id":"t1","type":"tool_result"},)"
            R"({"content":[{"text":"boom","type":"text"}],"is_error":true,"tool_use_id":"t2","type":"tool_result"}],"role":"user"},)"
            R"({"content":[{"source":{"data":"QUJD","media_type":"image/png","type":"base64"},"type":"image"}],"role":"user"},)"
            R"({"content":[{"text":"note","type":"text"}],"role":"user"}])");
}

// With thinking on, the turn under way (the assistant turns since the last
// plain user turn) sends its signed thinking back as the service wrote it;
// earlier turns, unsigned thinking and requests without thinking keep text.
TEST(ConvertMessagesAnthropic, SignedThinkingOfTheTurnUnderWayGoesBackSigned) {
  // Stores the call before the thinking and the text, an order the signed form has to change, so
  // the reordering is visible in the result.
  auto assistant = [](std::optional<std::string> signature, std::string id) {
    return make_message(Role::Assistant,
                        {ContentBlock::ToolCall{id, "read", JsonValue::object(), std::nullopt},
                         ContentBlock::Thinking{"plan " + id, std::move(signature)},
                         ContentBlock::Text{"Reading.", std::nullopt}});
  };
  Context context;
  // The last plain user message has index 3, so the current cycle starts at index 4. The assistant
  // turns t1, t2 and t3 fall inside it, and t0 lies before it. Of those three, t1 alone has a
  // usable signature: t2 has none and t3 an empty one.
  context.messages = {
      make_message(Role::User, {ContentBlock::Text{"first", std::nullopt}}), assistant("s0", "t0"),
      tool_result("t0", "a", std::nullopt),
      make_message(Role::User, {ContentBlock::Text{"second", std::nullopt}}), assistant("s1", "t1"),
      tool_result("t1", "b", std::nullopt), assistant(std::nullopt, "t2"),
      tool_result("t2", "c", std::nullopt), assistant("", "t3"), tool_result("t3", "d", std::nullopt)};
  // What the t0 turn looks like when it is sent in stored order, with its thinking as tagged text
  // although it has a signature.
  const std::string text_form = R"([{"id":"t0","input":{},"name":"read","type":"tool_use"},)"
                                R"({"text":"<thinking>plan t0</thinking>","type":"text"},{"text":"Reading.","type":"text"}])";
  struct Case {
    bool thinking_on;
    // Index into the converted turns. It equals the message index here, because an assistant turn
    // stands between the results and nothing is merged or dropped.
    std::size_t turn;
    std::string content;
  };
  // Turns 6 and 8 show that a turn in the cycle puts its call last even when its thinking must
  // stay text. Turn 4 appears twice, so the same message is seen with thinking on and off.
  const Case cases[] = {
      {true, 1, text_form},  // an earlier turn
      {true, 4,
       R"([{"signature":"s1","thinking":"plan t1","type":"thinking"},{"text":"Reading.","type":"text"},)"
       R"({"id":"t1","input":{},"name":"read","type":"tool_use"}])"},
      {true, 6,
       R"([{"text":"<thinking>plan t2</thinking>","type":"text"},{"text":"Reading.","type":"text"},)"
       R"({"id":"t2","input":{},"name":"read","type":"tool_use"}])"},
      {true, 8,
       R"([{"text":"<thinking>plan t3</thinking>","type":"text"},{"text":"Reading.","type":"text"},)"
       R"({"id":"t3","input":{},"name":"read","type":"tool_use"}])"},
      {false, 4,
       R"([{"id":"t1","input":{},"name":"read","type":"tool_use"},)"
       R"({"text":"<thinking>plan t1</thinking>","type":"text"},{"text":"Reading.","type":"text"}])"},
  };
  for (const Case& c : cases) {
    auto turns = convert_messages_anthropic(context, c.thinking_on).messages;
    // Has to stop the test on a mismatch, since the next lines index into the turns.
    ASSERT_EQ(turns.size(), 10U);
    EXPECT_EQ(turns[c.turn].role, "assistant");
    EXPECT_EQ(base::json::to_json_text(anthropic_turn_to_value(turns[c.turn])["content"]), c.content)
        << c.turn << " " << c.thinking_on;
  }
}

TEST(BuildAnthropicBody, SendsSignedThinkingOnlyWhileThinkingIsOn) {
  Model model;
  model.id = "m";
  Context context;
  context.messages = {
      make_message(Role::User, {ContentBlock::Text{"go", std::nullopt}}),
      make_message(Role::Assistant, {ContentBlock::ToolCall{"t", "ls", JsonValue::object(), std::nullopt},
                                     ContentBlock::Thinking{"hm", "sig"}}),
      tool_result("t", "out", std::nullopt)};
  StreamOptions options;
  // Looks at the first block of the assistant turn, which is message 1. The captures are by
  // reference, so each call sees the options and model as changed since the last one.
  const auto first_block = [&] {
    return build_anthropic_body(model, context, options)["messages"][1]["content"][0]["type"];
  };
  EXPECT_EQ(first_block(), "tool_use");
  // Low needs 2048 + 1024 = 3072 tokens, which fits in the default 4096, so thinking is on and
  // moves ahead of the call.
  options.thinking_level = ThinkingLevel::Low;
  EXPECT_EQ(first_block(), "thinking");
  options.max_tokens = 1500;  // no room left: thinking goes off, and so does the signed form
  // Both limits are needed: with an unknown model maximum (0), max_tokens would grow to 3072 and
  // thinking would stay on. Capped at 1500, the budget shrinks to 476, below the minimum of 1024.
  model.max_tokens = 1500;
  EXPECT_EQ(first_block(), "tool_use");
}

// The orphan does not open a shared result turn, so the real result after it starts a second user
// turn. That result has an empty text and therefore no "content" key.
TEST(ConvertMessagesAnthropic, AResultWithoutACallIdIsAPlainUserTurn) {
  Context context;
  Message orphan = tool_result("x", "out", std::nullopt);
  orphan.tool_call_id.reset();
  context.messages = {orphan, tool_result("t", "", std::nullopt)};
  EXPECT_EQ(messages_json(context),
            R"([{"content":[{"text":"out","type":"text"}],"role":"user"},)"
            R"({"content":[{"is_error":false,"tool_use_id":"t","type":"tool_result"}],"role":"user"}])");
}

TEST(SettleTokenLimits, BudgetFitsBelowMaxTokens) {
  struct Case {
    std::optional<std::uint32_t> requested;
    std::optional<ThinkingLevel> level;
    // The first three fields are the inputs, with 0 here for no known maximum; the last two are
    // the expected outcome.
    std::uint32_t model_max;
    std::uint32_t max_tokens;
    std::optional<std::uint32_t> budget;
  };
  // For Xhigh with a maximum of 8192, the wanted 17408 is cut to 8192 and the budget to 7168. With
  // 20000 requested the full 16384 fits, as 17408 is below it. Medium with 1800 would leave 776,
  // so thinking goes off, yet max_tokens keeps the raised 1800.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 0, 4096, std::nullopt},
      {100, std::nullopt, 50, 100, std::nullopt},
      {std::nullopt, ThinkingLevel::Low, 0, 4096, 2048},
      {std::nullopt, ThinkingLevel::High, 0, 9216, 8192},
      {std::nullopt, ThinkingLevel::Xhigh, 8192, 8192, 7168},
      {20000, ThinkingLevel::Xhigh, 8192, 20000, 16384},
      {100, ThinkingLevel::Minimal, 0, 2048, 1024},
      {100, ThinkingLevel::Medium, 1800, 1800, std::nullopt},  // no room left for thinking
  };
  for (const Case& c : cases) {
    TokenLimits limits = settle_token_limits(c.requested, c.level, c.model_max);
    EXPECT_EQ(limits.max_tokens, c.max_tokens) << c.max_tokens;
    // Flattened to an optional number so that thinking being off compares equal to nullopt in the
    // table.
    std::optional<std::uint32_t> budget;
    if (limits.thinking) budget = limits.thinking->budget_tokens;
    EXPECT_EQ(budget, c.budget) << c.max_tokens;
  }
}

TEST(BuildAnthropicBody, TemperatureStaysOutWhileThinking) {
  Model model;
  model.id = "m";
  Context context;
  StreamOptions options;
  // A float widened to double, which is why the expected text reads 0.699999988079071 and not 0.7.
  options.temperature = 0.7F;
  EXPECT_EQ(base::json::to_json_text(build_anthropic_body(model, context, options)),
            R"({"max_tokens":4096,"messages":[],"model":"m","stream":true,"temperature":0.699999988079071})");
  // The temperature stays set in the options, so its absence from the second body comes from
  // thinking alone.
  options.thinking_level = ThinkingLevel::Low;
  // Present but empty, in contrast to the first body, where no list was set and the "tools" key is
  // missing.
  context.tools = std::vector<ToolDefinition>{};
  EXPECT_EQ(base::json::to_json_text(build_anthropic_body(model, context, options)),
            R"({"max_tokens":4096,"messages":[],"model":"m","stream":true,)"
            R"("thinking":{"budget_tokens":2048,"type":"enabled"},"tools":[]})");
}

TEST(AnthropicMessagesUrl, FollowsTheBaseUrlsForm) {
  // "/v1/proxy" is kept whole because "/v1/" occurs inside it, while "/v1" lacks the closing slash
  // and so gets "/messages" from the last rule.
  const std::pair<const char*, const char*> cases[] = {
      {"https://h/anthropic", "https://h/anthropic/v1/messages"},
      {"https://h/v1/messages", "https://h/v1/messages"},
      {"https://h/x/messages", "https://h/x/messages"},
      {"https://h/v1/", "https://h/v1/messages"},
      {"https://h/v1/proxy", "https://h/v1/proxy"},
      {"https://h/v1", "https://h/v1/messages"},
      {"https://h/", "https://h//messages"},
  };
  for (const auto& [base, url] : cases) EXPECT_EQ(anthropic_messages_url(base), url);
}

}  // namespace
}  // namespace vorl::llm::providers
