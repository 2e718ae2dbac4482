// The chat driver's pure rules: error classification, the control filter,
// the mode texts and the end-of-run branch.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/chat/end_of_run.hpp"
#include "app/chat/error_classification.hpp"
#include "app/chat/text_filter.hpp"
#include "app/prompts.hpp"
#include "core/session/summaries/compaction_plan.hpp"

namespace vorl::app::chat {
namespace {

// Checks the chat driver's pure functions against tables of inputs and expected results: how a
// failure text becomes one short line, which characters survive the filter, and what a run's end
// does at a given token count. The functions are called directly, with no backend, session or
// page, and the tests share no state, so they can run in any order. Rows are compared with
// EXPECT_EQ, so one failing row does not hide the ones after it.
TEST(ClassifyLlmErrorTest, BodiesWinOverKeywordsAndKeywordsOverLines) {
  struct Case {
    std::string text;
    std::string answer;
  };
  // The rows fix precedence as well as wording. Keywords match whatever their case, and a timeout
  // beats an API key when both appear. Status codes are found as plain substrings: "15291"
  // contains 529 and so reads as a rate limit.
  const std::vector<Case> cases = {
      {R"(HTTP 400: {"type":"error","error":{"type":"invalid_request_error","message":"prompt is too long"}})",
       "prompt is too long"},
      {R"(HTTP 529: {"type":"error","error":{"type":"overloaded_error"}})", "API Error: overloaded_error"},
      // Text after the body: rule one fails, the keywords decide.
      {"HTTP 429: {\"type\":\"error\",\"error\":{\"message\":\"slow down\"}}\nrate limit hit", "Rate limit exceeded"},
      {R"(failed: {"message":"rate limit reached for model"})", "rate limit reached for model"},
      {"the Context_Length was exceeded", "Context window exceeds limit"},
      {"timeout while the API KEY was checked", "Request timeout"},
      {"status 15291 from upstream", "Rate limit exceeded"},
      {"request failed\n   Error: bad gateway  \r\nmore", "Error: bad gateway"},
      {"", "Unknown error"},
      {" \n\t", "Unknown error"},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_llm_error(c.text), c.answer) << c.text;
}

TEST(ClassifyLlmErrorTest, WhereNoClassFitsTheServicesOwnWordsAreShownCutToTheStatusLine) {
  struct Case {
    std::string text;
    std::string answer;
  };
  const std::string long_words(200, 'w');
  // Each character here takes three bytes, so this text tells a limit counted in characters from
  // one counted in bytes.
  const std::string long_cjk = [] {
    std::string out;
    for (int i = 0; i < 130; ++i) out += "\xE8\xBF\x87";  // U+8FC7
    return out;
  }();
  // The "LLM request failed: " prefix goes even when it is repeated. A text of more than 120
  // characters keeps its first 119 and gains an ellipsis; for the three-byte characters that is
  // 119 * 3 = 357 bytes before the ellipsis.
  const std::vector<Case> cases = {
      {"LLM request failed: Overloaded", "Overloaded"},
      {"LLM request failed: LLM request failed: Context length exceeded", "Context length exceeded"},
      {"LLM request failed: stream failed after output", "stream failed after output"},
      {"SOMETHING WENT WRONG: ERROR", "SOMETHING WENT WRONG: ERROR"},
      {"LLM request failed: \n  Overloaded  \nmore", "Overloaded"},
      {"LLM request failed: " + long_words, std::string(119, 'w') + "\u2026"},
      {long_cjk, long_cjk.substr(0, 119 * 3) + "\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_llm_error(c.text), c.answer) << c.text;
}

TEST(ControlFilterTest, DropsC0AndC1ControlsPerCodePoint) {
  struct Case {
    std::string text;
    std::string kept;
  };
  // The explicit length 3 keeps the NUL inside the string, which would otherwise end at it. "c" is
  // a literal of its own because a hex escape takes every hex digit that follows, so "\x7fc" would
  // be read as one escape.
  const std::vector<Case> cases = {
      {"plain text", "plain text"},
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      {std::string("a\0b", 3) + "\x01\x1f\x7f" + "c", "abc"},
      {"上\xC2\x85下", "上下"},           // U+0085 goes
      {"\xC2\xA0 and \xC2\x9F", "\xC2\xA0 and "},  // U+00A0 stays, U+009F goes
      {"\x07\x08", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(drop_control_characters(c.text), c.kept);
}

TEST(ToolModePromptTest, EachModeAndLanguageHasItsWholeText) {
  // Sizes are in bytes, so any edit to a prompt, even of one character, has to be matched here.
  // The first argument picks plan mode, the second Chinese.
  EXPECT_EQ(tool_mode_prompt(false, false).size(), 206u);
  EXPECT_EQ(tool_mode_prompt(false, true).size(), 226u);
  EXPECT_EQ(tool_mode_prompt(true, false).size(), 604u);
  EXPECT_EQ(tool_mode_prompt(true, true).size(), 588u);
  EXPECT_TRUE(tool_mode_prompt(true, false).starts_with("\nYou are now in PLAN mode - READ ONLY.\n"));
  EXPECT_TRUE(tool_mode_prompt(false, true).ends_with("负责任地使用你的工具。\n"));
}

TEST(ContextActionTest, TheBranchFollowsTheThresholdAndTheNearPoint) {
  using enum ContextAction;
  const std::uint64_t t = core::session::compaction_threshold(128000, 0.8F);
  // The rows below are worked out from this value, so the test stops here if it differs: 128000 *
  // 0.8 = 102400, and the near point is 102400 - 4000 = 98400.
  ASSERT_EQ(t, 102400u);
  struct Case {
    bool enabled;
    std::uint64_t tokens;
    std::uint64_t threshold;
    ContextAction action;
  };
  // Both edges are tested from each side: the near point itself already saves memory, while the
  // threshold itself does not yet compact; that takes one token more.
  const std::vector<Case> cases = {
      {true, 98399, t, Nothing},
      {true, 98400, t, SaveMemoryBeforeCompaction},
      {true, 102400, t, SaveMemoryBeforeCompaction},
      {true, 102401, t, Compact},
      {false, 98399, t, Nothing},
      {false, 98400, t, SaveMemoryManual},
      {false, 102401, t, SaveMemoryManual},
      {false, 5'000'000, t, SaveMemoryManual},
      // A threshold of 0: every run compacts, or saves memory at 0 tokens.
      {true, 1, 0, Compact},
      {true, 0, 0, SaveMemoryBeforeCompaction},
      {false, 0, 0, SaveMemoryManual},
      // Below 4000 the near point is 0.
      {true, 0, 3999, SaveMemoryBeforeCompaction},
      {true, 4000, 3999, Compact},
      {false, 0, 3999, SaveMemoryManual},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(context_action(c.enabled, c.tokens, c.threshold), c.action)
        << c.enabled << " " << c.tokens << " / " << c.threshold;
  }
  // A ratio that is zero, negative or not a number gives threshold 0, the case in the rows above
  // where a single token is enough to compact.
  for (float ratio : {0.0F, -0.5F, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(core::session::compaction_threshold(128000, ratio), 0u) << ratio;
  }
}

}  // namespace
}  // namespace vorl::app::chat
