// Every entry kind, written byte-exact from the records' examples, read back
// through all three reading routes to the same entry.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/session/records/entry_read.hpp"
#include "core/session/records/entry_write.hpp"
#include "core/session/records/file_line.hpp"

namespace vorl::core::session {
namespace {

// One record as raw text. Both members are pasted into a line unescaped, so `data` must already be
// valid JSON and `kind` must need no escapes.
struct KindData {
  std::string kind;
  std::string data;
};

// Puts the members in the order the writer uses, so the same string serves as the input and as the
// expected output.
std::string type_first(const KindData& c) {
  return R"({"type":")" + c.kind + R"(","data":)" + c.data + "}";
}
// Puts "data" ahead of "type", which makes the reader buffer the record until it knows the kind.
// The writer does not produce this order, so it serves as input only.
std::string data_first(const KindData& c) {
  return R"({"data":)" + c.data + R"(,"type":")" + c.kind + R"("})";
}

// Lines exactly as the writer makes them.
const std::vector<KindData> kWritten = {
    {"Message",
     R"({"id":"e1","parent_id":null,"timestamp":"2024-05-01T12:30:45.500Z","message":{"role":"User","content":[{"type":"text","text":"hi"}],"timestamp":"2024-05-01T12:30:45.500Z"}})"},
    {"Message",
     R"({"id":"e2","parent_id":"e1","timestamp":"2024-05-01T12:30:46Z","message":{"role":"Assistant","content":[{"type":"toolCall","id":"c1","name":"bash","arguments":{"command":"echo '{\"type\":\"session\"}'"}}],"timestamp":"2024-05-01T12:30:46Z","provider":null,"model":"m1"}})"},
    {"Compaction",
     R"({"id":"c1","parent_id":"e2","timestamp":"2024-05-01T12:30:45.123456Z","summary":"S","first_kept_entry_id":"e2","tokens_before":18446744073709551615,"tokens_after":0,"from_extension":true,"details":{"read_files":["a.rs","b.rs"],"modified_files":[]}})"},
    {"Compaction",
     R"({"id":"c2","parent_id":null,"timestamp":"2024-05-01T00:00:00Z","summary":"","tokens_before":0,"from_extension":false})"},
    {"BranchSummary",
     R"({"id":"b1","parent_id":"e1","timestamp":"2024-05-01T12:30:45.123456789Z","summary":"left","from_id":"root","details":{"read_files":[],"modified_files":["x"]},"from_hook":false})"},
    {"BranchSummary",
     R"({"id":"b2","parent_id":null,"timestamp":"2024-05-01T12:30:45Z","summary":"","from_id":"e9","from_hook":true})"},
    {"ModelChange",
     R"({"id":"m1","parent_id":"b1","timestamp":"2024-05-01T12:30:45Z","provider":"deepseek","model_id":"deepseek-chat"})"},
    {"ThinkingLevelChange",
     R"({"id":"t1","parent_id":"m1","timestamp":"2024-05-01T12:30:45Z","thinking_level":"Xhigh"})"},
    {"Custom",
     R"({"id":"s1","parent_id":null,"timestamp":"2024-05-01T12:30:45Z","custom_type":"session_start","content":{"session_id":"0b6f7e2a-4d1c-4e8b-9a3f-2c5d6e7f8a9b"}})"},
    {"Custom",
     R"({"id":"u1","parent_id":"s1","timestamp":"2024-05-01T12:30:45Z","custom_type":"note","content":{"a":[1,-2,2.5,null],"type":"session"},"display":"shown","details":false})"},
    {"Custom",
     R"({"id":"u2","parent_id":"s1","timestamp":"2024-05-01T12:30:45Z","custom_type":"n","content":null})"},
    {"CustomMessage",
     R"({"id":"cm1","parent_id":"u1","timestamp":"2024-05-01T12:30:45Z","custom_type":"hint","content":"be brief","display":false})"},
    {"CustomMessage",
     R"({"id":"cm2","parent_id":"u1","timestamp":"2024-05-01T12:30:45Z","custom_type":"img","content":[{"type":"image","data":"AAA","mime_type":"image/png","format":"Webp"},{"type":"text","text":""}],"display":true,"details":{"k":null}})"},
    {"Label",
     R"({"id":"l1","parent_id":"cm1","timestamp":"2024-05-01T12:30:45Z","target_id":"e1","label":"ünï \"q\" C:\\Users\\x\n\u0001"})"},
    {"SessionInfo",
     R"({"id":"i1","parent_id":"l1","timestamp":"2024-05-01T12:30:45Z","name":"my session"})"},
    {"SessionInfo", R"({"id":"i2","parent_id":"l1","timestamp":"2024-05-01T12:30:45Z"})"},
};

// The entry read from the type-first line is the reference. It is checked against the text by
// writing it again, and the other readings are then compared with it as values, so a field that
// one route drops or alters shows up as an inequality.
TEST(EntryFixtures, EachKindRoundTripsByteExactThroughEveryRoute) {
  for (const KindData& c : kWritten) {
    const std::string line = type_first(c);
    SCOPED_TRACE(line);
    auto direct = parse_session_entry_line(line);
    ASSERT_TRUE(direct) << direct.error().to_string();
    // This holds because kWritten uses only the main names. An alias such as "message" would be
    // read but would come back as "Message", and the byte comparison below would fail as well.
    EXPECT_EQ(entry_kind_name(direct->kind()), c.kind);
    EXPECT_EQ(write_session_entry_json(*direct), line);

    // The same record now goes through the buffered reader rather than straight from the text.
    // Extreme values must survive that detour too, such as the tokens_before of
    // 18446744073709551615, the largest 64-bit count.
    auto buffered_data = parse_session_entry_line(data_first(c));
    ASSERT_TRUE(buffered_data) << buffered_data.error().to_string();
    // Equality covers the record only. The token count memos in an entry compare equal whatever
    // they hold, so they cannot cause or hide a difference here.
    EXPECT_EQ(*buffered_data, *direct);

    // The file-line parser can yield something other than an entry, so the alternative is asserted
    // before std::get. Some records carry the text "type":"session" inside their content, and such
    // a line must still be taken as an entry.
    for (const std::string& either : {line, data_first(c)}) {
      auto file_line = parse_session_file_line(either);
      ASSERT_TRUE(file_line) << file_line.error().to_string();
      ASSERT_TRUE(std::holds_alternative<SessionEntry>(*file_line));
      EXPECT_EQ(std::get<SessionEntry>(*file_line), *direct);
    }
  }
}

TEST(EntryFixtures, PrettyListHasTwoSpaceIndentAndEmptyListIsBrackets) {
  EXPECT_EQ(write_session_entries_pretty({}), "[]");
  // Index 7 is the ThinkingLevelChange record of kWritten. Inserting a record ahead of it shifts
  // the index and breaks the expected text below.
  const auto entry = parse_session_entry_line(type_first(kWritten[7]));
  ASSERT_TRUE(entry);
  EXPECT_EQ(write_session_entries_pretty(std::vector<SessionEntry>{*entry}),
            R"([
  {
    "type": "ThinkingLevelChange",
    "data": {
      "id": "t1",
      "parent_id": "m1",
      "timestamp": "2024-05-01T12:30:45Z",
      "thinking_level": "Xhigh"
    }
  }
])");
}

// The expected text starts the record's members at four spaces and the message's own at six, so it
// shows that the indent carries on through the nested message instead of starting again at its
// opening brace.
TEST(EntryFixtures, PrettyMessageEntryNestsTheMessageOneLevelDeeper) {
  const auto entry = parse_session_entry_line(type_first(kWritten[0]));
  ASSERT_TRUE(entry);
  EXPECT_EQ(write_session_entry_json(*entry, base::json::Style::Pretty), R"({
  "type": "Message",
  "data": {
    "id": "e1",
    "parent_id": null,
    "timestamp": "2024-05-01T12:30:45.500Z",
    "message": {
      "role": "User",
      "content": [
        {
          "type": "text",
          "text": "hi"
        }
      ],
      "timestamp": "2024-05-01T12:30:45.500Z"
    }
  }
})");
}

// Records read from other writers' lines come back in the writer's form.
TEST(EntryFixtures, ReadFormsAreWrittenBackCanonically) {
  // `in.kind` may be an alias, while `out_data` is the expected record alone, without the envelope
  // and its main kind name.
  struct Case {
    KindData in;
    std::string out_data;
  };
  // Between them the cases cover aliases, reordered keys, array records and defaults. For instance
  // 20:30:45+08:00 becomes 12:30:45Z, a missing parent_id is written as null, a missing from_hook
  // as false, a null `details` is left out, and the unknown key `extra` is dropped. The members of
  // `content` come back sorted at both levels, so {"b":1,"a":{"d":0,"c":0}} is written as
  // {"a":{"c":0,"d":0},"b":1}.
  const std::vector<Case> cases = {
      {{"message", R"({"timestamp":"2024-05-01 20:30:45+08:00","message":{"role":"User","content":[],"timestamp":"2024-05-01T12:30:45Z"},"id":"e1"})"},
       R"({"id":"e1","parent_id":null,"timestamp":"2024-05-01T12:30:45Z","message":{"role":"User","content":[],"timestamp":"2024-05-01T12:30:45Z"}})"},
      {{"branch_summary", R"({"id":"b","timestamp":"2024-05-01T12:30:45Z","summary":"s","from_id":"x","details":null,"extra":{"n":[1]}})"},
       R"({"id":"b","parent_id":null,"timestamp":"2024-05-01T12:30:45Z","summary":"s","from_id":"x","from_hook":false})"},
      {{"compaction", R"({"id":"c","timestamp":"2024-05-01T12:30:45Z","summary":"s","tokens_before":5,"tokens_after":null,"first_kept_entry_id":null})"},
       R"({"id":"c","parent_id":null,"timestamp":"2024-05-01T12:30:45Z","summary":"s","tokens_before":5,"from_extension":false})"},
      {{"custom", R"({"id":"u","timestamp":"2024-05-01T12:30:45Z","custom_type":"t","content":{"b":1,"a":{"d":0,"c":0}},"display":null,"details":{"z":1,"y":2}})"},
       R"({"id":"u","parent_id":null,"timestamp":"2024-05-01T12:30:45Z","custom_type":"t","content":{"a":{"c":0,"d":0},"b":1},"details":{"y":2,"z":1}})"},
      {{"thinking_level_change", R"({"id":"t","timestamp":"2024-05-01T12:30:45Z","thinking_level":{"High":null}})"},
       R"({"id":"t","parent_id":null,"timestamp":"2024-05-01T12:30:45Z","thinking_level":"High"})"},
      {{"session_info", R"(["i",null,"2024-05-01T12:30:45.1Z",null])"},
       R"({"id":"i","parent_id":null,"timestamp":"2024-05-01T12:30:45.100Z"})"},
      {{"label", R"(["l",null,"2024-05-01T12:30:45.000001Z","e","x"])"},
       R"({"id":"l","parent_id":null,"timestamp":"2024-05-01T12:30:45.000001Z","target_id":"e","label":"x"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(type_first(c.in));
    auto entry = parse_session_entry_line(type_first(c.in));
    ASSERT_TRUE(entry) << entry.error().to_string();
    const std::string written = write_session_entry_json(*entry);
    // The searched text is seven characters long, so adding 7 lands on the first byte of the
    // record. The first match is the envelope's own key, since only the type stands before it. The
    // cut runs to the end of the line and so includes the envelope's closing brace, which is why
    // one is added to the expected text.
    EXPECT_EQ(written.substr(written.find(R"("data":)") + 7), c.out_data + "}");
  }
}

}  // namespace
}  // namespace vorl::core::session
