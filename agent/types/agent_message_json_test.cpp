// Agent messages through their compact and pretty JSON and back, and the
// reader's acceptance and refusals.
#include "agent/types/agent_message_json.hpp"

#include <gtest/gtest.h>

#include "base/json/buffered.hpp"
#include "base/rfc3339.hpp"

namespace vorl::agent {
namespace {

using base::json::BufferedValue;
using base::json::Style;
using llm::ContentBlock;

// Checks the JSON form of agent messages: exact output in both styles, reading back, and the exact
// texts of refusals. Tables of cases go through parse_agent_message, which reads text, and some
// also through read_agent_message_from_content, which reads a value buffered beforehand; the two
// must agree apart from numbered tags and error positions. What was read is often written again,
// so that filled-in nulls, key order and normalised times show in the output. The helpers call
// value(), so a bad literal in a table stops the test instead of giving an empty value.
Timestamp at(std::string_view text) { return base::parse_rfc3339(text).value(); }

// Reads one value and does not look at what follows it, so trailing text would go unnoticed here;
// value() expects well-formed JSON.
BufferedValue buffered(std::string_view text) {
  base::json::Reader reader(text);
  return base::json::read_buffered_value(reader).value();
}

// The views point at string literals, which outlive the vector that round_trips returns; text
// built at run time would dangle here.
struct RoundTrip {
  std::string_view name;
  AgentMessage message;
  std::string_view compact;
  std::string_view pretty;
};

// One case for each kind, and a second Custom one because its body is either a string or a list of
// blocks.
std::vector<RoundTrip> round_trips() {
  llm::JsonValue args = llm::JsonValue::object();
  // Inserted as b, a but expected as a, b: the object writes its keys sorted, so the order of
  // insertion is lost.
  args["b"] = 1;
  args["a"] = "x";
  llm::JsonValue details = llm::JsonValue::object();
  details["z"] = llm::JsonValue::array({1, 2});
  // A null member inside details is a value and is kept, unlike an absent signature of a content
  // block, which is left out of the output.
  details["a"] = nullptr;
  // The expected texts fix several rules. Absent fields of the message itself are written as null,
  // such as provider, while false stays false. Fractions of a second take 3, 6 or 9 digits, so .5
  // becomes .500 and .1234567 becomes .123456700, and a whole second has none. The token count is
  // the largest 64-bit unsigned value and must not lose digits by way of a double. The image keeps
  // both "image/png" and Webp: the two fields are stored as given and not compared.
  return {
      {"User",
       UserMessageData{{ContentBlock::Text{"hi", std::nullopt}}, at("2024-05-01T12:30:45.5Z")},
       R"({"role":"User","content":[{"type":"text","text":"hi"}],"timestamp":"2024-05-01T12:30:45.500Z"})",
       R"({
  "role": "User",
  "content": [
    {
      "type": "text",
      "text": "hi"
    }
  ],
  "timestamp": "2024-05-01T12:30:45.500Z"
})"},
      {"Assistant",
       AssistantMessageData{{ContentBlock::Thinking{"plan", "s1"},
                             ContentBlock::ToolCall{"c1", "read", args, std::nullopt}},
                            at("2024-05-01T12:30:45.123456Z"), std::nullopt, "m1"},
       R"({"role":"Assistant","content":[{"type":"thinking","thinking":"plan","signature":"s1"},{"type":"toolCall","id":"c1","name":"read","arguments":{"a":"x","b":1}}],"timestamp":"2024-05-01T12:30:45.123456Z","provider":null,"model":"m1"})",
       R"({
  "role": "Assistant",
  "content": [
    {
      "type": "thinking",
      "thinking": "plan",
      "signature": "s1"
    },
    {
      "type": "toolCall",
      "id": "c1",
      "name": "read",
      "arguments": {
        "a": "x",
        "b": 1
      }
    }
  ],
  "timestamp": "2024-05-01T12:30:45.123456Z",
  "provider": null,
  "model": "m1"
})"},
      {"ToolResult", ToolResultMessageData{"c1", "read", {}, false, at("2024-05-01T12:30:45Z")},
       R"({"role":"ToolResult","tool_call_id":"c1","tool_name":"read","content":[],"is_error":false,"timestamp":"2024-05-01T12:30:45Z"})",
       R"({
  "role": "ToolResult",
  "tool_call_id": "c1",
  "tool_name": "read",
  "content": [],
  "is_error": false,
  "timestamp": "2024-05-01T12:30:45Z"
})"},
      {"BranchSummary", BranchSummaryMessageData{"left", "e1", at("1999-12-31T23:59:59Z")},
       R"({"role":"BranchSummary","summary":"left","from_id":"e1","timestamp":"1999-12-31T23:59:59Z"})",
       R"({
  "role": "BranchSummary",
  "summary": "left",
  "from_id": "e1",
  "timestamp": "1999-12-31T23:59:59Z"
})"},
      {"CompactionSummary",
       CompactionSummaryMessageData{"S", 18446744073709551615u, at("2024-05-01T00:00:00Z")},
       R"({"role":"CompactionSummary","summary":"S","tokens_before":18446744073709551615,"timestamp":"2024-05-01T00:00:00Z"})",
       R"({
  "role": "CompactionSummary",
  "summary": "S",
  "tokens_before": 18446744073709551615,
  "timestamp": "2024-05-01T00:00:00Z"
})"},
      {"Custom",
       CustomMessageData{"note",
                         CustomMessageContent::Blocks{
                             ContentBlock::Image{"AAA", "image/png", llm::ImageFormat::Webp}},
                         true, details, at("2024-05-01T12:30:45.1234567Z")},
       R"({"role":"Custom","custom_type":"note","content":[{"type":"image","data":"AAA","mime_type":"image/png","format":"Webp"}],"display":true,"details":{"a":null,"z":[1,2]},"timestamp":"2024-05-01T12:30:45.123456700Z"})",
       R"({
  "role": "Custom",
  "custom_type": "note",
  "content": [
    {
      "type": "image",
      "data": "AAA",
      "mime_type": "image/png",
      "format": "Webp"
    }
  ],
  "display": true,
  "details": {
    "a": null,
    "z": [
      1,
      2
    ]
  },
  "timestamp": "2024-05-01T12:30:45.123456700Z"
})"},
      {"CustomText", CustomMessageData{"t", std::string(), false, std::nullopt, at("2024-05-01T00:00:00Z")},
       R"({"role":"Custom","custom_type":"t","content":"","display":false,"details":null,"timestamp":"2024-05-01T00:00:00Z"})",
       R"({
  "role": "Custom",
  "custom_type": "t",
  "content": "",
  "display": false,
  "details": null,
  "timestamp": "2024-05-01T00:00:00Z"
})"},
      {"BashExecution",
       BashExecutionMessageData{"ls", "a\nb", -1, false, std::nullopt, std::nullopt,
                                at("2024-05-01T00:00:00Z")},
       R"({"role":"BashExecution","command":"ls","output":"a\nb","exit_code":-1,"cancelled":false,"truncated":null,"full_output_path":null,"timestamp":"2024-05-01T00:00:00Z"})",
       R"({
  "role": "BashExecution",
  "command": "ls",
  "output": "a\nb",
  "exit_code": -1,
  "cancelled": false,
  "truncated": null,
  "full_output_path": null,
  "timestamp": "2024-05-01T00:00:00Z"
})"},
  };
}

// Each case is written in two styles, and each of the two texts is read by both readers, which
// makes four reads that must equal the first message. Comparing the bytes guards the field order
// and spacing, which comparing values would miss.
TEST(AgentMessageJson, EachKindRoundTripsByteExact) {
  for (const RoundTrip& c : round_trips()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(agent_message_to_json(c.message, Style::Compact), c.compact);
    EXPECT_EQ(agent_message_to_json(c.message, Style::Pretty), c.pretty);
    for (std::string_view text : {c.compact, c.pretty}) {
      auto read = parse_agent_message(text);
      ASSERT_TRUE(read.has_value()) << read.error().to_string();
      EXPECT_EQ(*read, c.message);
      auto from_content = read_agent_message_from_content(buffered(text));
      ASSERT_TRUE(from_content.has_value()) << from_content.error().to_string();
      EXPECT_EQ(*from_content, c.message);
    }
  }
}

// The write functions emit the value alone: the caller opens the object, writes the key and closes
// the object afterwards. The pretty form must take its indent from the writer's depth; inside an
// array and an object the message's fields start at six spaces rather than two.
TEST(AgentMessageJson, WritesAsAMemberOfAnEnclosingRecord) {
  const AgentMessage message = BranchSummaryMessageData{"s", "e", at("2024-05-01T00:00:00Z")};
  base::json::Writer compact(Style::Compact);
  compact.begin_object();
  compact.key("id");
  compact.string("x");
  compact.key("message");
  write_agent_message_compact(compact, message);
  compact.end_object();
  EXPECT_EQ(compact.text(),
            R"({"id":"x","message":{"role":"BranchSummary","summary":"s","from_id":"e","timestamp":"2024-05-01T00:00:00Z"}})");

  base::json::Writer pretty(Style::Pretty);
  pretty.begin_array();
  pretty.begin_object();
  pretty.key("message");
  write_agent_message_pretty(pretty, message);
  pretty.end_object();
  pretty.end_array();
  EXPECT_EQ(pretty.text(), R"([
  {
    "message": {
      "role": "BranchSummary",
      "summary": "s",
      "from_id": "e",
      "timestamp": "2024-05-01T00:00:00Z"
    }
  }
])");
}

TEST(AgentMessageJson, InvalidUtf8InToolOutputIsWrittenAsReplacement) {
  // The literal is split after \xff because a hex escape takes every hex digit that follows, and
  // "b" is one. The expected bytes EF BF BD are U+FFFD, split off for the same reason.
  const AgentMessage message = BashExecutionMessageData{
      "cat", std::string("a\xff" "b"), 0, std::nullopt, std::nullopt, std::nullopt, at("2024-05-01T00:00:00Z")};
  const std::string text = agent_message_to_json(message);
  EXPECT_NE(text.find("\"output\":\"a\xEF\xBF\xBD" "b\""), std::string::npos) << text;
  // The replaced text is valid and reads back, but the original byte is gone, so equality with the
  // message is not asked.
  EXPECT_TRUE(parse_agent_message(text).has_value());
}

// Minimal bodies after "role" for each kind, in kind order.
constexpr std::string_view kBodies[] = {
    R"("content":[],"timestamp":"2024-01-01T00:00:00Z")",
    R"("content":[],"timestamp":"2024-01-01T00:00:00Z")",
    R"("tool_call_id":"c","tool_name":"n","content":[],"is_error":true,"timestamp":"2024-01-01T00:00:00Z")",
    R"("summary":"s","from_id":"e","timestamp":"2024-01-01T00:00:00Z")",
    R"("summary":"s","tokens_before":0,"timestamp":"2024-01-01T00:00:00Z")",
    R"("custom_type":"t","content":"","display":false,"timestamp":"2024-01-01T00:00:00Z")",
    R"("command":"c","timestamp":"2024-01-01T00:00:00Z")",
};

// Runs each of the 18 spellings with "role" as the first and as the last member. In the last place
// the other fields come by before the kind is known, so the reader cannot rely on the tag to
// interpret them as they arrive.
TEST(AgentMessageRole, EverySpellingAndPositionSelectsItsKind) {
  const std::pair<std::string_view, AgentMessageKind> spellings[] = {
      {"User", AgentMessageKind::User},
      {"user", AgentMessageKind::User},
      {"Assistant", AgentMessageKind::Assistant},
      {"assistant", AgentMessageKind::Assistant},
      {"ToolResult", AgentMessageKind::ToolResult},
      {"toolResult", AgentMessageKind::ToolResult},
      {"toolresult", AgentMessageKind::ToolResult},
      {"BranchSummary", AgentMessageKind::BranchSummary},
      {"branchSummary", AgentMessageKind::BranchSummary},
      {"branchsummary", AgentMessageKind::BranchSummary},
      {"CompactionSummary", AgentMessageKind::CompactionSummary},
      {"compactionSummary", AgentMessageKind::CompactionSummary},
      {"compactionsummary", AgentMessageKind::CompactionSummary},
      {"Custom", AgentMessageKind::Custom},
      {"custom", AgentMessageKind::Custom},
      {"BashExecution", AgentMessageKind::BashExecution},
      {"bashExecution", AgentMessageKind::BashExecution},
      {"bashexecution", AgentMessageKind::BashExecution},
  };
  for (const auto& [tag, kind] : spellings) {
    // The kind's number is the index, so the bodies must stay in the order of AgentMessageKind; a
    // kind inserted in between needs its body at the same place.
    const std::string_view body = kBodies[static_cast<std::size_t>(kind)];
    for (const std::string& text :
         {"{\"role\":\"" + std::string(tag) + "\"," + std::string(body) + "}",
          "{" + std::string(body) + ",\"role\":\"" + std::string(tag) + "\"}"}) {
      SCOPED_TRACE(text);
      auto read = parse_agent_message(text);
      ASSERT_TRUE(read.has_value()) << read.error().to_string();
      EXPECT_EQ(read->kind(), kind);
      // Written back with the upper camel tag.
      EXPECT_TRUE(agent_message_to_json(*read).starts_with(
          "{\"role\":\"" + std::string(agent_message_tag(kind)) + "\""));
    }
  }
}

// Part of the expected error text, so the names and their order must match the reader's list
// exactly.
constexpr std::string_view kAllTags =
    "one of `User`, `user`, `Assistant`, `assistant`, `ToolResult`, `toolResult`, `toolresult`, "
    "`BranchSummary`, `branchSummary`, `branchsummary`, `CompactionSummary`, `compactionSummary`, "
    "`compactionsummary`, `Custom`, `custom`, `BashExecution`, `bashExecution`, `bashexecution`";

struct Refusal {
  std::string text;
  std::string error;         // the bare message of both readers
  bool from_content_reads;   // the parsed-value reader accepts it (numbered tag)
};

TEST(AgentMessageRole, RefusalsCarryTheReadersTexts) {
  const std::string body(kBodies[0]);
  // Letter case and underscores count, so "USER" and "Tool_Result" are unknown although other
  // spellings of the same words are accepted. A repeated role is refused even with equal values. A
  // bare string is no message, but an empty array gets as far as the missing role, since an array
  // is an accepted form.
  const Refusal cases[] = {
      {R"({"role":"USER",)" + body + "}", "unknown variant `USER`, expected " + std::string(kAllTags), false},
      {R"({"role":"Tool_Result",)" + body + "}", "unknown variant `Tool_Result`, expected " + std::string(kAllTags), false},
      {"{" + body + "}", "missing field `role`", false},
      {R"({"role":"User","role":"User",)" + body + "}", "duplicate field `role`", false},
      {R"({"role":null,)" + body + "}", "invalid type: null, expected variant identifier", false},
      {R"({"role":true,)" + body + "}", "invalid type: boolean `true`, expected variant identifier", false},
      {R"({"role":0,)" + body + "}", "invalid type: integer `0`, expected variant identifier", true},
      {R"("User")", R"(invalid type: string "User", expected internally tagged enum AgentMessage)", false},
      {"null", "invalid type: null, expected internally tagged enum AgentMessage", false},
      {"[]", "missing field `role`", false},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = parse_agent_message(c.text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(), c.error);
    // The message text is the same from both readers; the position sets them apart, as the reader
    // of a buffered value has none to give.
    EXPECT_TRUE(read.error().position().has_value());
    auto from_content = read_agent_message_from_content(buffered(c.text));
    if (c.from_content_reads) {
      EXPECT_TRUE(from_content.has_value());
      continue;
    }
    ASSERT_FALSE(from_content.has_value());
    EXPECT_EQ(from_content.error().message(), c.error);
    EXPECT_FALSE(from_content.error().position().has_value());
  }
}

TEST(AgentMessageRole, ContentReaderTakesTheKindsNumber) {
  const std::string tool_result = "{\"role\":2," + std::string(kBodies[2]) + "}";
  auto read = read_agent_message_from_content(buffered(tool_result));
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ(read->kind(), AgentMessageKind::ToolResult);
  auto text = parse_agent_message(tool_result);
  ASSERT_FALSE(text.has_value());
  // The column equals the length of the one-line text: the error is placed at the closing brace
  // and not at the role value, which stands near the start.
  EXPECT_EQ(text.error().to_string(),
            "invalid type: integer `2`, expected variant identifier at line 1 column " +
                std::to_string(tool_result.size()));

  // Seven kinds take 0 to 6, so 7 is the first number past the end. Adding a kind changes both
  // this case and the expected text.
  auto too_big = read_agent_message_from_content(buffered("{\"role\":7," + std::string(kBodies[0]) + "}"));
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().message(), "invalid value: integer `7`, expected variant index 0 <= i < 7");
}

struct FieldCase {
  std::string text;
  std::string error;  // empty: reads, and writes back as `written`
  std::string written;
};

// "ts" stands for a valid timestamp member.
std::string with_ts(std::string text) {
  const std::string ts = R"("timestamp":"2024-01-01T00:00:00Z")";
  // Starts over after each replacement and still ends, because the inserted member holds
  // "timestamp" in small letters and no "TS". A case text must not use these two capitals for
  // anything else.
  for (std::size_t at = text.find("TS"); at != std::string::npos; at = text.find("TS"))
    text.replace(at, 2, ts);
  return text;
}

class FieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldTest, ReadsOrRefuses) {
  const FieldCase& c = GetParam();
  const std::string text = with_ts(c.text);
  auto read = parse_agent_message(text);
  // An empty error marks a case that must read, and only then is `written` compared, so a refusal
  // leaves it blank.
  if (!c.error.empty()) {
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error().message(), c.error);
    return;
  }
  ASSERT_TRUE(read.has_value()) << text << ": " << read.error().to_string();
  // Comparing what is written back, instead of fields, also shows what was dropped or filled in:
  // unknown members vanish and absent optional ones come out as null.
  EXPECT_EQ(agent_message_to_json(*read), with_ts(c.written));
}

// Unknown members such as usage are skipped, and provider may be missing, but is_error must be
// there and null does not stand in for it. With tool_name and content both missing, the first in
// field order is named. In the array form the tag is not counted: ["User",[]] has length 1 of 2.
// Optional fields need their place there too, so an Assistant array with only content and time is
// refused at length 2 of 4, and BashExecution spells out its nulls. Too many elements give a
// different text from too few.
INSTANTIATE_TEST_SUITE_P(
    Messages, FieldTest,
    ::testing::Values(
        FieldCase{R"({"role":"assistant","content":[],TS,"usage":{"input":1},"stop_reason":"stop","api":"x"})", "",
                  R"({"role":"Assistant","content":[],TS,"provider":null,"model":null})"},
        FieldCase{R"({"role":"assistant","content":[],TS,"provider":"p","model":null})", "",
                  R"({"role":"Assistant","content":[],TS,"provider":"p","model":null})"},
        FieldCase{R"({"role":"ToolResult","tool_call_id":"c","tool_name":"n","content":[],"is_error":null,TS})",
                  "invalid type: null, expected a boolean", ""},
        FieldCase{R"({"role":"ToolResult","tool_call_id":"c","tool_name":"n","content":[],TS})",
                  "missing field `is_error`", ""},
        FieldCase{R"({"role":"ToolResult","tool_call_id":"c","is_error":false,TS})",
                  "missing field `tool_name`", ""},
        FieldCase{R"({"role":"ToolResult","tool_call_id":1,"tool_name":"n","content":[],"is_error":false,TS})",
                  "invalid type: integer `1`, expected a string", ""},
        FieldCase{R"({"role":"User","content":{},TS})", "invalid type: map, expected a sequence", ""},
        FieldCase{R"({"role":"User","content":[{"type":"image","data":"","mime_type":"","format":"webp"}],TS})",
                  "unknown variant `webp`, expected one of `Png`, `Jpeg`, `Webp`, `Gif`", ""},
        FieldCase{R"({"role":"User","content":[]})", "missing field `timestamp`", ""},
        // Positional forms.
        FieldCase{R"(["User",[],"2024-01-01T00:00:00Z"])", "", R"({"role":"User","content":[],TS})"},
        FieldCase{R"(["User",[]])", "invalid length 1, expected struct UserMessageData with 2 elements", ""},
        FieldCase{R"(["assistant",[],"2024-01-01T00:00:00Z"])",
                  "invalid length 2, expected struct AssistantMessageData with 4 elements", ""},
        FieldCase{R"(["ToolResult","c","n",[]])",
                  "invalid length 3, expected struct ToolResultMessageData with 5 elements", ""},
        FieldCase{R"(["User",[],"2024-01-01T00:00:00Z",1])", "invalid length 3, expected 2 elements in sequence", ""},
        FieldCase{R"(["BashExecution","c",null,null,null,null,null])",
                  "invalid length 6, expected struct variant AgentMessage::BashExecution with 7 elements", ""},
        FieldCase{R"(["BashExecution","c",null,null,null,null,null,"2024-01-01T00:00:00Z",1])",
                  "invalid length 8, expected 7 elements in sequence", ""},
        FieldCase{R"(["BashExecution","c",null,null,null,null,null,"2024-01-01T00:00:00Z"])", "",
                  R"({"role":"BashExecution","command":"c","output":null,"exit_code":null,"cancelled":null,"truncated":null,"full_output_path":null,TS})"},
        FieldCase{R"(["CompactionSummary","s"])",
                  "invalid length 1, expected struct variant AgentMessage::CompactionSummary with 3 elements", ""},
        FieldCase{R"(["Custom","t",""])",
                  "invalid length 2, expected struct variant AgentMessage::Custom with 5 elements", ""},
        FieldCase{R"(["BranchSummary"])",
                  "invalid length 0, expected struct variant AgentMessage::BranchSummary with 3 elements", ""}));

// The exit code covers the whole 32-bit signed range: 2147483647 reads and 2147483648 is an
// invalid value, while 1.5 and "0" are invalid types. The same split applies to tokens_before,
// where -1 has the wrong value and 1.0 the wrong type. A Custom body that is neither a string nor
// a list of valid blocks gets one general text, whatever was wrong with it. Field names depend on
// case: "Summary" is skipped as unknown, which leaves summary missing. Keys in details come out
// sorted at each level.
INSTANTIATE_TEST_SUITE_P(
    SessionKinds, FieldTest,
    ::testing::Values(
        FieldCase{R"({"role":"BashExecution","command":"ls",TS})", "",
                  R"({"role":"BashExecution","command":"ls","output":null,"exit_code":null,"cancelled":null,"truncated":null,"full_output_path":null,TS})"},
        FieldCase{R"({"role":"BashExecution","command":"ls","exit_code":-2147483648,"cancelled":false,"truncated":true,TS})", "",
                  R"({"role":"BashExecution","command":"ls","output":null,"exit_code":-2147483648,"cancelled":false,"truncated":true,"full_output_path":null,TS})"},
        FieldCase{R"({"role":"BashExecution","command":"ls","exit_code":2147483647,TS})", "",
                  R"({"role":"BashExecution","command":"ls","output":null,"exit_code":2147483647,"cancelled":null,"truncated":null,"full_output_path":null,TS})"},
        FieldCase{R"({"role":"BashExecution","command":"ls","exit_code":2147483648,TS})",
                  "invalid value: integer `2147483648`, expected i32", ""},
        FieldCase{R"({"role":"BashExecution","command":"ls","exit_code":-2147483649,TS})",
                  "invalid value: integer `-2147483649`, expected i32", ""},
        FieldCase{R"({"role":"BashExecution","command":"ls","exit_code":1.5,TS})",
                  "invalid type: floating point `1.5`, expected i32", ""},
        FieldCase{R"({"role":"BashExecution","command":"ls","exit_code":"0",TS})",
                  R"(invalid type: string "0", expected i32)", ""},
        FieldCase{R"({"role":"BashExecution","command":"ls","exit_code":1,"exit_code":1,TS})",
                  "duplicate field `exit_code`", ""},
        FieldCase{R"({"role":"BashExecution","command":null,TS})", "invalid type: null, expected a string", ""},
        FieldCase{R"({"role":"Custom","custom_type":"t","content":"","display":null,TS})",
                  "invalid type: null, expected a boolean", ""},
        FieldCase{R"({"role":"Custom","custom_type":"t",TS})", "missing field `content`", ""},
        FieldCase{R"({"role":"Custom","custom_type":"t","content":[],"display":true,"details":{},TS})", "",
                  R"({"role":"Custom","custom_type":"t","content":[],"display":true,"details":{},TS})"},
        FieldCase{R"({"role":"Custom","custom_type":"t","content":"x","display":true,"details":{"b":1,"a":{"d":2,"c":1}},TS})", "",
                  R"({"role":"Custom","custom_type":"t","content":"x","display":true,"details":{"a":{"c":1,"d":2},"b":1},TS})"},
        FieldCase{R"({"role":"Custom","custom_type":"t","content":{"type":"text","text":"a"},"display":true,TS})",
                  "data did not match any variant of untagged enum CustomMessageContent", ""},
        FieldCase{R"({"role":"Custom","custom_type":"t","content":5,"display":true,TS})",
                  "data did not match any variant of untagged enum CustomMessageContent", ""},
        FieldCase{R"({"role":"Custom","custom_type":"t","content":null,"display":true,TS})",
                  "data did not match any variant of untagged enum CustomMessageContent", ""},
        FieldCase{R"({"role":"Custom","custom_type":"t","content":[{"type":"text"}],"display":true,TS})",
                  "data did not match any variant of untagged enum CustomMessageContent", ""},
        FieldCase{R"({"role":"CompactionSummary","summary":"s","tokens_before":-1,TS})",
                  "invalid value: integer `-1`, expected usize", ""},
        FieldCase{R"({"role":"CompactionSummary","summary":"s","tokens_before":1.0,TS})",
                  "invalid type: floating point `1.0`, expected usize", ""},
        FieldCase{R"({"role":"CompactionSummary","summary":"a","summary":"a","tokens_before":1,TS})",
                  "duplicate field `summary`", ""},
        FieldCase{R"({"role":"BranchSummary","Summary":"s","from_id":"e",TS})", "missing field `summary`", ""},
        FieldCase{R"({"role":"BranchSummary","summary":"s","from_id":"e","extra":[1,{"x":2}],TS})", "",
                  R"({"role":"BranchSummary","summary":"s","from_id":"e",TS})"}));

struct TimeCase {
  std::string_view text;
  std::string_view written;  // empty: fails with `error`
  std::string_view error;
};

TEST(AgentMessageTimestamp, ReadsOffsetsAndSeparatorsAndWritesUtc) {
  // Offsets are taken off to reach UTC: 20:30 at +08:00 is 12:30, and 10:30 at -02:00 is 12:30 as
  // well. The third text uses the Unicode minus sign U+2212, with the literal split so that the
  // digits of 02:00 do not join the hex escape. A blank may replace the T, and one after the zone
  // is accepted, but a letter there is trailing input. A fraction of zeros is dropped, and a
  // missing zone is an error, not taken as UTC.
  const TimeCase cases[] = {
      {"2024-05-01T20:30:00+08:00", "2024-05-01T12:30:00Z", ""},
      {"2024-05-01T20:30:00+0800", "2024-05-01T12:30:00Z", ""},
      {"2024-05-01T10:30:00\xE2\x88\x92" "02:00", "2024-05-01T12:30:00Z", ""},
      {"2024-05-01 12:30:00UTC", "2024-05-01T12:30:00Z", ""},
      {"2024-05-01t12:30:00utc", "2024-05-01T12:30:00Z", ""},
      {"2024-05-01T12:30:00z ", "2024-05-01T12:30:00Z", ""},
      {"2024-05-01T12:30:00.5Z", "2024-05-01T12:30:00.500Z", ""},
      {"2024-05-01T12:30:00.123456Z", "2024-05-01T12:30:00.123456Z", ""},
      {"2024-05-01T12:30:00.1234567Z", "2024-05-01T12:30:00.123456700Z", ""},
      {"2024-05-01T12:30:00.000Z", "2024-05-01T12:30:00Z", ""},
      {"2024-05-01T12:30:00", "", "premature end of input"},
      {"2024-05-01T12:30:00+24:00", "", "input is out of range"},
      {"2024-05-01T12:30:00Zx", "", "trailing input"},
      {"2024-05-01X12:30:00Z", "", "input contains invalid characters"},
      {"9999-01-01T00:00:00Z", "", "input is out of range"},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The time is put into a small message that otherwise reads, a User one with no content, so a
    // failure can only come from the time stamp.
    const std::string text = R"({"role":"User","content":[],"timestamp":")" + std::string(c.text) + "\"}";
    auto read = parse_agent_message(text);
    if (c.written.empty()) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(agent_message_to_json(*read),
              R"({"role":"User","content":[],"timestamp":")" + std::string(c.written) + "\"}");
  }
  // A number fails as the wrong type, ahead of any date parsing, which is why the text names the
  // expected format instead of a parse error.
  auto number = parse_agent_message(R"({"role":"User","content":[],"timestamp":5})");
  ASSERT_FALSE(number.has_value());
  EXPECT_EQ(number.error().message(),
            "invalid type: integer `5`, expected an RFC 3339 formatted date and time string");
}

// Puts `arrays` nested empty arrays in the arguments of a tool call. It takes at least 1, as 0
// would leave "arguments" without a value and the text would not be JSON.
std::string nested_message(int arrays) {
  // The message object, "content" and the block take three levels.
  return R"({"role":"User","content":[{"type":"toolCall","id":"c","name":"n","arguments":)" +
         std::string(arrays, '[') + std::string(arrays, ']') + R"(}],"timestamp":"2024-01-01T00:00:00Z"})";
}

// 124 arrays and the three levels around them make 127, which still reads; 125 make 128 and are
// refused.
TEST(AgentMessageJson, NestingBudgetIs127Levels) {
  EXPECT_TRUE(parse_agent_message(nested_message(124)).has_value());
  auto deep = parse_agent_message(nested_message(125));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message(), "recursion limit exceeded");
}

}  // namespace
}  // namespace vorl::agent
