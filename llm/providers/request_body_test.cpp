// Conversion of contexts into chat-completions messages and tools, as written.
#include "llm/providers/request_body.hpp"

#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "llm/providers/provider_fixture_for_tests.hpp"

namespace vorl::llm::providers {
namespace {

using test::make_message;

// Checks the conversion by comparing compact JSON text with literal strings. Small builders make
// the blocks and contexts, a table of cases runs through convert_messages_openai and
// openai_messages_to_array, and a second test sends one tool definition down both tool roads.
// Because text is compared, key order is tested along with the values.
ContentBlock text(std::string t) { return ContentBlock::Text{std::move(t), std::nullopt}; }
ContentBlock image() { return ContentBlock::Image{"QUJD", "image/png", std::nullopt}; }
// The tool name is fixed, so each expected call says "read". The last field, "sig", has no
// counterpart in the expected output.
ContentBlock call(std::string id, JsonValue args) {
  return ContentBlock::ToolCall{std::move(id), "read", std::move(args), "sig"};
}

// The name is printed when a case fails, to tell the table's rows apart.
struct Case {
  const char* name;
  Context context;
  std::string messages;  // the "messages" array, compact
};

// Leaving out the system argument and passing "" are different cases: the first gives no system
// message, the second one with empty content.
Context with(std::vector<Message> messages, std::optional<std::string> system = std::nullopt) {
  Context c;
  c.messages = std::move(messages);
  c.system_prompt = std::move(system);
  return c;
}

// Has to match what image() builds, its type and data joined into one data URL; change the two
// together.
const char* kImagePart = R"({"image_url":{"detail":"auto","url":"data:image/png;base64,QUJD"},"type":"image_url"})";

TEST(ConvertMessagesOpenAi, WritesEachCaseAsTheServiceExpects) {
  // The tool name and error flag are set to show that they do not reach the request: the expected
  // message holds only content, role and tool_call_id.
  Message tool_result = make_message(Role::ToolResult, {text("ok"), image()});
  tool_result.tool_call_id = "c1";
  tool_result.tool_name = "read";
  tool_result.is_error = true;
  // The keys are given as b, a on purpose, so that the expected arguments text, with a before b,
  // shows they are sorted.
  JsonValue args = JsonValue::parse(R"({"b":1,"a":2})");
  const std::vector<Case> cases = {
      {"empty system prompt", with({}, ""), R"([{"content":"","role":"system"}])"},
      {"no system prompt", with({}), "[]"},
      {"texts join", with({make_message(Role::User, {text("a"), text("b")})}), R"([{"content":"ab","role":"user"}])"},
      {"thinking then text",
       with({make_message(Role::Assistant, {ContentBlock::Thinking{"x", "s"}, text("y")})}),
       R"([{"content":"<thinking>x</thinking>y","role":"assistant"}])"},
      {"empty thinking", with({make_message(Role::Assistant, {ContentBlock::Thinking{"", std::nullopt}})}),
       R"([{"content":"<thinking></thinking>","role":"assistant"}])"},
      {"text image text", with({make_message(Role::User, {text("a"), image(), text("b")})}),
       std::string(R"([{"content":[{"text":"a","type":"text"},)") + kImagePart +
           R"(,{"text":"b","type":"text"}],"role":"user"}])"},
      {"two images", with({make_message(Role::User, {image(), image()})}),
       std::string(R"([{"content":[)") + kImagePart + "," + kImagePart + R"(],"role":"user"}])"},
      // The service refuses an empty content list: null for a tool-calling
      // assistant, "" for anything else.
      {"assistant with only tool calls", with({make_message(Role::Assistant, {call("c1", args), call("c2", {})})}),
       R"([{"content":null,"role":"assistant","tool_calls":[)"
       R"({"function":{"arguments":"{\"a\":2,\"b\":1}","name":"read"},"id":"c1","index":0,"type":"function"},)"
       R"({"function":{"arguments":"null","name":"read"},"id":"c2","index":0,"type":"function"}]}])"},
      {"empty user message", with({make_message(Role::User, {})}), R"([{"content":"","role":"user"}])"},
      {"tool call in a user message is dropped", with({make_message(Role::User, {text("q"), call("c1", args)})}),
       R"([{"content":"q","role":"user"}])"},
      {"tool result", with({tool_result}),
       std::string(R"([{"content":[{"text":"ok","type":"text"},)") + kImagePart +
           R"(],"role":"tool","tool_call_id":"c1"}])"},
      {"system and developer roles are sent as user",
       with({make_message(Role::System, {text("s")}), make_message(Role::Developer, {text("d")})}),
       R"([{"content":"s","role":"user"},{"content":"d","role":"user"}])"},
  };
  for (const Case& c : cases) {
    // Copied before the conversion so that the last check can show the context was not changed by
    // it.
    Context before = c.context;
    JsonValue value = openai_messages_to_array(convert_messages_openai(c.context));
    EXPECT_EQ(base::json::to_json_text(value), c.messages) << c.name;
    EXPECT_EQ(c.context, before) << c.name;
  }
}

// The parameters list "type" before "properties", and the expected text has them the other way
// round, so sorting is checked inside the nested schema as well.
TEST(ToolsToOpenAi, BothRoadsWriteTheSameSortedText) {
  std::vector<ToolDefinition> tools = {
      {"read", "Reads a file", JsonValue::parse(R"({"type":"object","properties":{}})")}};
  std::string direct = base::json::to_json_text(json_values_to_array(tools_to_openai_values(tools)));
  std::string records = base::json::to_json_text(openai_tools_to_array(tools_to_openai(tools)));
  EXPECT_EQ(direct, records);
  // Equality of the two roads would still hold if both changed in the same way; the literal pins
  // the actual shape.
  EXPECT_EQ(direct,
            R"([{"function":{"description":"Reads a file","name":"read",)"
            R"("parameters":{"properties":{},"type":"object"}},"type":"function"}])");
}

}  // namespace
}  // namespace vorl::llm::providers
