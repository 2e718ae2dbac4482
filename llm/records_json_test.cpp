// Written JSON forms of the model records and the plain-text rendering.
#include "llm/records_json.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace vorl::llm {
namespace {

using namespace std::chrono;

// Pins the exact JSON text of content blocks, costs and assistant messages, so a change in key
// order, spelling or number format fails here. Blocks and messages go through the functions that
// return strings, while costs have no such function and are written through this helper. The block
// cases also check the plain-text rendering of the same block.
std::string cost_json(const Cost& cost) {
  base::json::Writer w;
  write_cost_json(w, cost);
  return w.take();
}

TEST(RecordsJsonTest, ContentBlocks) {
  struct Case {
    ContentBlock block;
    std::string json;
    std::string text;
  };
  // Optional fields appear both set and unset, to show that an unset one leaves no key behind. The
  // last case builds its arguments as path, n, all but expects all, n, path: object keys come out
  // sorted, not in the order given.
  const std::vector<Case> cases = {
      {ContentBlock::Text{"hi \"x\"", std::nullopt}, R"({"type":"text","text":"hi \"x\""})",
       "hi \"x\""},
      {ContentBlock::Text{"hi", "s1"}, R"({"type":"text","text":"hi","signature":"s1"})", "hi"},
      {ContentBlock::Thinking{"let me\nsee", std::nullopt},
       R"({"type":"thinking","thinking":"let me\nsee"})", "<thinking>let me\nsee</thinking>"},
      {ContentBlock::Thinking{"t", "sig"}, R"({"type":"thinking","thinking":"t","signature":"sig"})",
       "<thinking>t</thinking>"},
      {ContentBlock::Image{"AAAA", "image/png", std::nullopt},
       R"({"type":"image","data":"AAAA","mime_type":"image/png"})", "[Image]"},
      {ContentBlock::Image{"AAAA", "image/gif", ImageFormat::Gif},
       R"({"type":"image","data":"AAAA","mime_type":"image/gif","format":"Gif"})", "[Image]"},
      {ContentBlock::ToolCall{"c1", "read", JsonValue::object(), std::nullopt},
       R"({"type":"toolCall","id":"c1","name":"read","arguments":{}})", "ToolCall(read: {})"},
      {ContentBlock::ToolCall{"c2", "edit", JsonValue{{"path", "a"}, {"n", 1.5}, {"all", true}},
                              "ts"},
       R"({"type":"toolCall","id":"c2","name":"edit","arguments":{"all":true,"n":1.5,"path":"a"},"thought_signature":"ts"})",
       R"(ToolCall(edit: {"all":true,"n":1.5,"path":"a"}))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_block_to_json(c.block), c.json);
    EXPECT_EQ(content_block_to_text(c.block), c.text);
  }
}

TEST(RecordsJsonTest, CostFloats) {
  // Zero must keep its decimal point, so that a cost always reads as a float.
  EXPECT_EQ(cost_json(Cost{}),
            R"({"input":0.0,"output":0.0,"cache_read":0.0,"cache_write":0.0,"total":0.0})");
  const double inf = std::numeric_limits<double>::infinity();
  // 0.0000014 is expected in exponent form and 0.00014 in plain form; infinity and NaN have no
  // JSON number and become null.
  EXPECT_EQ(cost_json(Cost{0.0000014, 0.00014, inf, std::nan(""), 3.0}),
            R"({"input":1.4e-6,"output":0.00014,"cache_read":null,"cache_write":null,"total":3.0})");
}

// Leaves the cache counts, the cost and error_message at their defaults, which the expected texts
// rely on. The timestamp falls on a whole second, so it prints without a fraction.
AssistantMessage sample_message() {
  AssistantMessage m;
  m.content = {ContentBlock::Text{"ok", std::nullopt}};
  m.api = Api::DeepSeekChat;
  m.provider = "deepseek";
  m.model = "deepseek-chat";
  m.usage.input = 10;
  m.usage.output = 5;
  m.usage.total_tokens = 15;
  m.stop_reason = StopReason::ToolUse;
  m.timestamp = sys_days{2025y / March / 1} + 8h + 15min + 30s;
  return m;
}

// The two adjacent literals join into one string; its last two braces close the cost and then the
// usage object.
constexpr const char* kUsageJson =
    R"("usage":{"input":10,"output":5,"cache_read":0,"cache_write":0,"total_tokens":15,)"
    R"("cost":{"input":0.0,"output":0.0,"cache_read":0.0,"cache_write":0.0,"total":0.0}})";

TEST(RecordsJsonTest, AssistantMessage) {
  AssistantMessage m = sample_message();
  std::string expected = R"({"role":"assistant","content":[{"type":"text","text":"ok"}],)"
                         R"("api":"deep-seek-chat","provider":"deepseek","model":"deepseek-chat",)";
  expected.append(kUsageJson);
  expected.append(R"(,"stop_reason":"toolUse","timestamp":"2025-03-01T08:15:30Z"})");
  EXPECT_EQ(assistant_message_to_json(m), expected);

  // Set but empty, which must still write the key, unlike an unset value.
  m.error_message = "";
  // Half a second more turns 08:15:30Z into 08:15:30.500Z.
  m.timestamp += 500ms;
  m.stop_reason = StopReason::Aborted;
  const std::string json = assistant_message_to_json(m);
  // The closing brace is part of the searched text, so these three keys must be neighbours and end
  // the object.
  EXPECT_NE(json.find(R"("stop_reason":"aborted","error_message":"","timestamp":"2025-03-01T08:15:30.500Z"})"),
            std::string::npos)
      << json;
}

TEST(RecordsJsonTest, PrettyFormHasTwoSpaceIndent) {
  AssistantMessage m = sample_message();
  m.content.clear();
  const std::string pretty = assistant_message_to_json(m, base::json::Style::Pretty);
  // The 38 characters stop just before the value of content, so the test does not fix how an empty
  // array is laid out.
  EXPECT_EQ(pretty.substr(0, 38), "{\n  \"role\": \"assistant\",\n  \"content\": ");
  EXPECT_NE(pretty.find("\n  \"usage\": {\n    \"input\": 10,\n"), std::string::npos) << pretty;
}

}  // namespace
}  // namespace vorl::llm
