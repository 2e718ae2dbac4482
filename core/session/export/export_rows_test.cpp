// Export rows per entry and message kind, and their JSON.
#include "core/session/export/export_rows.hpp"

#include <gtest/gtest.h>

#include "base/rfc3339.hpp"
#include "core/session/summaries/summary_test_entries.hpp"

namespace vorl::core::session {
namespace {

using namespace test_entries;
using Rows = std::vector<ExportMessage>;

// Checks the row builder in three steps: a table of entries with the rows each must give, the
// debug form of custom blocks, and the exact JSON text. Expected rows are built by this helper,
// which leaves the tool fields absent, and compared whole, timestamps included. The seconds passed
// to it must match the time the entry carries: the entry helpers use fixed ones, from 1 for user
// to 5 for branch summary, and messages built in the table use 7.
ExportMessage plain(std::string role, std::string content, int seconds) {
  return {std::move(role), std::move(content), base::format_utc_offset_timestamp(at(seconds)),
          std::nullopt, std::nullopt};
}

TEST(ExportRowsTest, RowsPerEntryKind) {
  // Both calls carry second 2, the time of the assistant message they come from, since a call has
  // no time of its own.
  ExportMessage call_a = plain("tool_call", "", 2);
  call_a.tool_name = "read";
  call_a.tool_args = R"({"path":"a"})";
  ExportMessage call_b = call_a;
  call_b.tool_name = "bash";
  call_b.tool_args = "{}";
  struct Case {
    const char* name;
    SessionEntry entry;
    Rows rows;
  };
  // The pairs worth noting are the user and assistant messages without text (an empty row against
  // none) and the branch summary as entry and as message (with and without its heading line).
  const Case cases[] = {
      {"user: text blocks only", user("u", std::vector<ContentBlock>{text("a"), image(), text("b")}),
       {plain("user", "a\nb", 1)}},
      {"user with only an image", user("u", std::vector<ContentBlock>{image()}), {plain("user", "", 1)}},
      {"assistant: thinking then text",
       assistant("a", std::vector<ContentBlock>{thinking("hmm"), text("answer")}),
       {plain("assistant", "<thinking>hmm</thinking>\nanswer", 2)}},
      {"assistant: text and two calls",
       assistant("a", std::vector<ContentBlock>{tool_call("1", "read", {{"path", "a"}}), text("t"),
                                                tool_call("2", "bash", llm::JsonValue::object())}),
       {plain("assistant", "t", 2), call_a, call_b}},
      {"assistant: calls only", assistant("a", std::vector<ContentBlock>{tool_call("1", "read", {{"path", "a"}})}),
       {call_a}},
      {"tool result", tool_result("r", "read", "data"), {plain("tool_result", "data", 3)}},
      {"compaction entry", compaction("c", "sum", 1234),
       {plain("compaction", "[Context Compacted - 1234 tokens]\nsum", 4)}},
      {"branch summary entry", branch_summary("b", "left"),
       {plain("branch_summary", "[Branch Summary]\nleft", 5)}},
      {"label", label("l"), {}},
      {"branch summary message",
       message("m", agent::BranchSummaryMessageData{"left", "x", at(7)}),
       {plain("branch_summary", "left", 7)}},
      {"compaction message", message("m", agent::CompactionSummaryMessageData{"sum", 9, at(7)}),
       {plain("compaction", "[Context Compacted - 9 tokens]\nsum", 7)}},
      {"custom text", message("m", agent::CustomMessageData{"note", std::string("a\"b\\\n\t\r"), false, {}, at(7)}),
       {plain("custom", "[Custom: note]\nString(\"a\\\"b\\\\\\n\\t\\r\")", 7)}},
      {"bash without output", message("m", agent::BashExecutionMessageData{"ls -l", {}, {}, {}, {}, {}, at(7)}),
       {plain("bash", "$ ls -l\n", 7)}},
      {"bash with output", message("m", agent::BashExecutionMessageData{"ls", "a b", 0, {}, {}, {}, at(7)}),
       {plain("bash", "$ ls\na b", 7)}},
  };
  // The case name is printed on a mismatch, as the loop goes on through the remaining cases after
  // a failure.
  for (const Case& c : cases) EXPECT_EQ(export_messages_from_entry(c.entry), c.rows) << c.name;
}

TEST(ExportRowsTest, CustomBlocksNameEachBlockKind) {
  const std::string shown = custom_content_debug(
      agent::CustomMessageContent(agent::CustomMessageContent::Blocks{text("hi"), image()}));
  // Only the start, the join between blocks and the end are compared, so the other fields that the
  // block renderer prints may change without breaking this test.
  EXPECT_TRUE(shown.starts_with("Blocks([Text { text: \"hi\"")) << shown;
  EXPECT_NE(shown.find("}, Image { "), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("])")) << shown;
}

// The text is compared as a string, not parsed, because parsing would hide a change in key order
// or spacing.
TEST(ExportRowsTest, JsonKeepsKeyOrderAndWritesAbsentValuesAsNull) {
  ExportMessage call = plain("tool_call", "", 0);
  call.tool_name = "read";
  call.tool_args = "{}";
  const Rows rows = {plain("user", "hi", 0), call};
  const std::string time = base::format_utc_offset_timestamp(at(0));
  // Shows tool_args as a string holding JSON: the value is "{}" in quotes, not an empty object.
  EXPECT_EQ(export_messages_json(rows),
            R"([{"role":"user","content":"hi","timestamp":")" + time +
                R"(","tool_name":null,"tool_args":null},{"role":"tool_call","content":"","timestamp":")" +
                time + R"(","tool_name":"read","tool_args":"{}"}])");
  // No rows must still give an array, since the page's script receives this text as its list of
  // messages.
  EXPECT_EQ(export_messages_json({}), "[]");
  EXPECT_EQ(export_header_json({"s1", std::nullopt, "2025-01-01T00:00:00+00:00", 2}),
            R"({"id":"s1","name":null,"exported_at":"2025-01-01T00:00:00+00:00","message_count":2})");
  EXPECT_EQ(export_header_json({"s1", "named", "t", 0}),
            R"({"id":"s1","name":"named","exported_at":"t","message_count":0})");
  // The byte 0xFF occurs nowhere in valid UTF-8, so its absence shows that it was replaced and not
  // copied. The space after \xFF matters: a hex escape takes in every hex digit that follows, and
  // the "b" of "byte" is one.
  EXPECT_EQ(export_messages_json(Rows{plain("user", "bad \xFF byte", 0)}).find("\xFF"),
            std::string::npos);
}

}  // namespace
}  // namespace vorl::core::session
