// The chat rows of the agent's messages: one case per shape of message.
#include "app/commands/session/ui_messages.hpp"

#include <gtest/gtest.h>

#include "core/session/tree_test_fixtures.hpp"

namespace vorl::app::commands {
namespace {

using core::session::fixtures::at;
using core::session::fixtures::text_block;
using nlohmann::json;

llm::ContentBlock thinking(std::string text) { return llm::ContentBlock::Thinking{std::move(text), std::nullopt}; }
// The tool name and arguments are fixed, so the expected rows of two calls differ in their id
// alone.
llm::ContentBlock call(std::string id) {
  return llm::ContentBlock::ToolCall{std::move(id), "read", json{{"path", "a.txt"}}, std::nullopt};
}
llm::ContentBlock image() { return llm::ContentBlock::Image{"AAAA", "image/png", std::nullopt}; }

// Builds a message whose time has a fraction of 250 ms, which lets the timestamp check see that
// milliseconds are written.
llm::Message message(llm::Role role, std::vector<llm::ContentBlock> content) {
  llm::Message m;
  m.role = role;
  m.content = std::move(content);
  m.timestamp = at(0) + std::chrono::milliseconds(250);
  // Other roles leave these two unset, so their rows are expected to hold null there.
  if (role == llm::Role::ToolResult) {
    m.tool_call_id = "call-1";
    m.tool_name = "read";
  }
  return m;
}

// The rows' text read back, keys in the order written.
nlohmann::ordered_json rows_of(const std::vector<llm::Message>& messages) {
  const UiRows rows = ui_messages(messages);
  nlohmann::ordered_json value = nlohmann::ordered_json::parse(rows.json);
  // The count is kept apart from the JSON text, so each conversation read through here also checks
  // that the two agree.
  EXPECT_EQ(value.size(), rows.count);
  return value;
}

// Each row as [type, content, tool_call_id, tool_name, tool_args, tool_result, is_error].
json shape(const nlohmann::ordered_json& rows) {
  json out = json::array();
  for (const auto& row : rows) {
    // Copying into plain json sorts object keys, so these comparisons ignore the key order inside
    // arguments and results. The id, time and stopped mark are left out, as other tests cover
    // them.
    out.push_back(json::array({row["type"], row["content"], row["tool_call_id"], row["tool_name"], row["tool_args"],
                               row["tool_result"], row["is_error"]}));
  }
  return out;
}

// Runs each message shape alone through ui_messages and compares seven fields of every row it
// gives. The tool-result cases pin when the text is read as JSON: words before a brace are
// skipped, words after the value leave the result as text, and a brace is preferred to an earlier
// bracket.
TEST(UiMessages, RowsByMessageShape) {
  const json null;
  const json args = {{"path", "a.txt"}};
  struct Case {
    const char* name;
    llm::Message message;
    // Expected rows in the order shape gives their fields. With seven entries a row cannot be
    // mistaken for a key and value pair, so plain braces make arrays here.
    json rows;
  };
  const std::vector<Case> cases = {
      {"thinking then text", message(llm::Role::Assistant, {thinking("plan"), text_block("answer")}),
       {{"assistant", "<thinking>\nplan\n</thinking>\nanswer", null, null, null, null, null}}},
      {"text between two thinkings",
       message(llm::Role::Assistant, {thinking("a\n\nb"), text_block("look"), thinking("c")}),
       {{"assistant", "<thinking>\na\n\nb\n</thinking>\nlook\n<thinking>\nc\n</thinking>", null, null, null, null,
         null}}},
      {"two calls only", message(llm::Role::Assistant, {call("c1"), call("c2")}),
       {{"tool_call", "", "c1", "read", args, null, null}, {"tool_call", "", "c2", "read", args, null, null}}},
      {"text and a call", message(llm::Role::Assistant, {text_block("look"), call("c1")}),
       {{"assistant", "look", null, null, null, null, null}, {"tool_call", "", "c1", "read", args, null, null}}},
      {"no blocks", message(llm::Role::Assistant, {}), {{"assistant", "", null, null, null, null, null}}},
      {"empty first text", message(llm::Role::Assistant, {text_block(""), text_block("b")}),
       {{"assistant", "b", null, null, null, null, null}}},
      {"object with content", message(llm::Role::ToolResult, {text_block(R"({"content":"file text","n":1})")}),
       {{"tool_result", "file text", "call-1", "read", null, json{{"content", "file text"}, {"n", 1}}, null}}},
      {"words then object", message(llm::Role::ToolResult, {text_block(R"(Result: {"n":1})")}),
       {{"tool_result", R"(Result: {"n":1})", "call-1", "read", null, json{{"n", 1}}, null}}},
      {"words after the object", message(llm::Role::ToolResult, {text_block(R"({"n":1} done)")}),
       {{"tool_result", R"({"n":1} done)", "call-1", "read", null, R"({"n":1} done)", null}}},
      {"bracket opens no value", message(llm::Role::ToolResult, {text_block("[1] files found")}),
       {{"tool_result", "[1] files found", "call-1", "read", null, "[1] files found", null}}},
      {"brace after bracket", message(llm::Role::ToolResult, {text_block(R"([x] {"a":[1]})")}),
       {{"tool_result", R"([x] {"a":[1]})", "call-1", "read", null, json{{"a", {1}}}, null}}},
      {"developer", message(llm::Role::Developer, {text_block("rules")}),
       {{"system", "rules", null, null, null, null, null}}},
      {"user with image", message(llm::Role::User, {text_block("see"), image()}),
       {{"user", "see\n[Image]", null, null, null, null, null}}},
  };
  for (const Case& c : cases) {
    // The case name goes with a failure, since all cases share this one line.
    EXPECT_EQ(shape(rows_of({c.message})), c.rows) << c.name;
  }
}

TEST(UiMessages, KeysIdsAndTimes) {
  // The text has no brace or bracket, so this row also takes the path where nothing is parsed.
  llm::Message failed = message(llm::Role::ToolResult, {text_block("boom")});
  failed.is_error = true;
  const auto rows = rows_of({message(llm::Role::User, {text_block("hi")}), failed});
  ASSERT_EQ(rows.size(), 2U);
  std::vector<std::string> keys;
  // rows_of reads into ordered_json, which keeps the keys as they stood in the text; plain json
  // would sort them and hide a changed order.
  for (const auto& [key, value] : rows[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "type", "content", "timestamp", "tool_call_id", "tool_name",
                                            "tool_args", "tool_result", "is_error", "stopped"}));
  // The .250 comes from the 250 ms that message() adds to at(0), and the zone is written as an
  // offset.
  EXPECT_EQ(rows[0]["timestamp"], "2023-11-14T22:13:20.250+00:00");
  // A UUID in text form is 32 hex digits and 4 hyphens, 36 characters.
  EXPECT_EQ(rows[0]["id"].get<std::string>().size(), 36U);
  // Compares ids from two separate calls, since ids belong to a rendering and not to the message.
  // The user message has no blocks, which must still give a row.
  EXPECT_NE(rows[0]["id"], rows_of({message(llm::Role::User, {})})[0]["id"]);
  EXPECT_EQ(rows[1]["is_error"], true);
}

// Each row as [type, stopped].
json stopped_rows(const std::vector<llm::Message>& messages, const std::vector<llm::Timestamp>& stopped) {
  json out = json::array();
  for (const auto& row : nlohmann::ordered_json::parse(ui_messages(messages, stopped).json))
    out.push_back(json::array({row["type"], row["stopped"]}));
  return out;
}

// Checks that a stopped time marks one row of the answer it belongs to: the text row when there is
// one, else the first call. Later rows of that answer, other answers and user messages stay false.
TEST(UiMessages, AStoppedAnswerIsMarkedOnItsFirstRow) {
  const auto answer = [](int second, std::vector<llm::ContentBlock> content) {
    llm::Message m = message(llm::Role::Assistant, std::move(content));
    m.timestamp = at(second);
    return m;
  };
  // Put at second 2, the very time one case lists as stopped, to show that a matching time on a
  // user message marks nothing.
  llm::Message question = message(llm::Role::User, {text_block("q")});
  question.timestamp = at(2);
  struct Case {
    const char* name;
    std::vector<llm::Message> messages;
    std::vector<llm::Timestamp> stopped;
    json rows;
  };
  // The arrays are spelled out because nlohmann reads a braced list of pairs that start with a
  // string as an object, so {"assistant", true} would become a key and its value.
  const std::vector<Case> cases = {
      {"text and a call", {answer(1, {text_block("look"), call("c1")})}, {at(1)},
       json::array({json::array({"assistant", true}), json::array({"tool_call", false})})},
      {"calls only", {answer(1, {call("c1"), call("c2")})}, {at(1)},
       json::array({json::array({"tool_call", true}), json::array({"tool_call", false})})},
      {"the later of two", {answer(1, {text_block("a")}), answer(3, {text_block("b")})}, {at(3)},
       json::array({json::array({"assistant", false}), json::array({"assistant", true})})},
      {"a question at the stopped time", {question, answer(3, {text_block("b")})}, {at(2)},
       json::array({json::array({"user", false}), json::array({"assistant", false})})},
      {"none stopped", {answer(1, {text_block("a")})}, {}, json::array({json::array({"assistant", false})})},
  };
  for (const Case& c : cases) EXPECT_EQ(stopped_rows(c.messages, c.stopped), c.rows) << c.name;
}

}  // namespace
}  // namespace vorl::app::commands
