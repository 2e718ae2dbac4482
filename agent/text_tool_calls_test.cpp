// Tool calls written as text in a reply's thinking.
#include "agent/text_tool_calls.hpp"

#include <gtest/gtest.h>

#include "base/regex.hpp"

namespace vorl::agent {
namespace {

using llm::ContentBlock;
using llm::JsonValue;

// Feeds thinking text to parse_text_tool_calls and compares the names, arguments and ids of the
// calls that come out. A table runs single texts through both written forms, including texts that
// give no call, and a second test covers order, skipped text blocks and fresh ids. The helper here
// wraps one text as the only block of a reply.
std::vector<ContentBlock> thinking(std::string text) {
  return {ContentBlock::Thinking{std::move(text), std::nullopt}};
}

TEST(TextToolCalls, ReadsBothFormsAsTheyAreWritten) {
  struct Case {
    const char* thinking;
    const char* name;  // nullptr: no call
    const char* args;
  };
  // A line break in a value stops the call pattern from matching. A blank between key and value
  // breaks the pair, and with no comma the short form gives nothing either. In the last case the
  // empty key leaves no pairs, so the short form takes all text before the comma as the name, tags
  // included.
  const Case cases[] = {
      {"<tool_call>read<arg_key>path</arg_key><arg_value>a.txt</arg_value></tool_call>", "read",
       R"({"path":"a.txt"})"},
      {"x <tool_call> read \t<arg_key>path</arg_key><arg_value>a.txt</arg_value></tool_call>",
       "read", R"({"path":"a.txt"})"},
      {"<tool_call>t<arg_key>c</arg_key><arg_value>1</arg_value><arg_key>b</arg_key><arg_value>2</"
       "arg_value>"
       "<arg_key>c</arg_key><arg_value>5</arg_value></tool_call>",
       "t", R"({"b":"2","c":"5"})"},
      {"<tool_call>read</tool_call>", nullptr, nullptr},
      {"<tool_call> bash , command = ls -la </tool_call>", "bash", R"({"command":"ls -la"})"},
      {"<tool_call>bash, command=a=b, c</tool_call>", "bash", R"({"command":"a=b, c"})"},
      {"<tool_call>bash, nothing</tool_call>", "bash", "{}"},
      {"<tool_call>bash, =v</tool_call>", "bash", R"({"":"v"})"},
      {"<tool_call>read<arg_key>p</arg_key><arg_value>a\nb</arg_value></tool_call>", nullptr,
       nullptr},
      {"<tool_call>read<arg_key>p</arg_key> <arg_value>a</arg_value></tool_call>", nullptr,
       nullptr},
      {"<tool_call>t<arg_key></arg_key><arg_value>v</arg_value>, k=v</tool_call>",
       "t<arg_key></arg_key><arg_value>v</arg_value>", R"({"k":"v"})"},
  };
  const auto id_form = base::Regex::compile("call_[0-9a-f]{8}");
  ASSERT_TRUE(id_form);
  for (const Case& c : cases) {
    const auto calls = parse_text_tool_calls(thinking(c.thinking));
    if (!c.name) {
      EXPECT_TRUE(calls.empty()) << c.thinking;
      continue;
    }
    ASSERT_EQ(calls.size(), 1U) << c.thinking;
    EXPECT_EQ(calls[0].name, c.name) << c.thinking;
    EXPECT_EQ(calls[0].arguments, JsonValue::parse(c.args)) << c.thinking;
    // Only the shape of the id can be checked, since it is made anew for each call.
    EXPECT_TRUE(*id_form->match(calls[0].id)) << calls[0].id;
  }
}

TEST(TextToolCalls, KeepsTextOrderAndBlockOrderAndSkipsText) {
  std::vector<ContentBlock> content = {
      ContentBlock::Text{"<tool_call>ignored, a=1</tool_call>", std::nullopt},
      ContentBlock::Thinking{"<tool_call>one, a=1</tool_call> and <tool_call>two, a=2</tool_call>",
                             std::nullopt},
      ContentBlock::Thinking{"<tool_call>three, a=3</tool_call>", std::nullopt},
  };
  const auto calls = parse_text_tool_calls(content);
  ASSERT_EQ(calls.size(), 3U);
  EXPECT_EQ(calls[0].name, "one");
  EXPECT_EQ(calls[1].name, "two");
  EXPECT_EQ(calls[2].name, "three");
  EXPECT_NE(calls[0].id, calls[1].id);
  // Parsing the same content again gives new ids, so an id must be kept from the first parse and
  // not recomputed.
  EXPECT_NE(parse_text_tool_calls(content)[0].id, calls[0].id);
}

}  // namespace
}  // namespace vorl::agent
