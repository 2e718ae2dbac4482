// What the entry readers accept and refuse: a corpus of record data run
// through the three reading routes, which must agree, and the envelope forms.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/session/records/entry_read.hpp"
#include "core/session/records/entry_write.hpp"
#include "core/session/records/file_line.hpp"

namespace vorl::core::session {
namespace {

using base::json::Result;

// The JSON quotes are part of the text, so it can be pasted in as a complete string value.
constexpr const char* kTs = R"("2024-05-01T12:30:45Z")";

// Returns a std::string so that a raw literal can be joined to it with +; two character pointers
// cannot be added.
std::string ts() { return kTs; }

// `accepted` is the verdict expected of every route, since the test requires the other routes to
// equal the first. Forms on which the routes differ do not belong in this table and have tests of
// their own below.
struct DataCase {
  std::string kind;
  std::string data;
  bool accepted;
};

// Gives nullopt both for a line that fails to parse and for one that parses as something other
// than an entry, so the tests see either as "not an entry".
std::optional<SessionEntry> file_route(const std::string& line) {
  auto read = parse_session_file_line(line);
  if (!read || !std::holds_alternative<SessionEntry>(*read)) return std::nullopt;
  return std::get<SessionEntry>(*read);
}

// The error is dropped, so comparing routes checks acceptance and value but not the wording or
// position of errors.
std::optional<SessionEntry> text_route(const std::string& line) {
  auto read = parse_session_entry_line(line);
  if (!read) return std::nullopt;
  return *read;
}

// These three strings are built at start-up, in the order they are written, and kCorpus joins them
// into its rows. They have to stay above it in this file.
const std::string kMsg = R"({"role":"User","content":[],"timestamp":"2024-05-01T12:30:45Z"})";
// An open fragment without braces or a trailing comma: a case adds the opening brace, then a comma
// with its own members, then the closing brace. It lacks the required tokens_before, so the case
// has to supply it.
const std::string kCompactionHead = R"("id":"c","timestamp":)" + ts() + R"(,"summary":"s")";
// Holds the six elements id, parent_id, timestamp, summary, from_id and details, with the bracket
// left open. from_hook would be the seventh and may be absent: closing here gives six and is
// accepted, ",true]" gives seven and is accepted, ",true,1]" gives eight and is refused.
const std::string kBranchArray6 = R"(["b",null,)" + ts() + R"(,"s","f",null)";

// Rows come in near pairs that mark a limit. tokens_before may be 18446744073709551615 but not one
// more, and 12 passes where 12.0 does not. A repeated unknown key such as "x" is skipped, while a
// repeated "id" fails. Null suits an optional field such as tokens_after but not the flag
// from_extension, which may only be left out. In array form even optional places must be filled: a
// Compaction takes exactly nine elements, so eight and ten are refused.
const std::vector<DataCase> kCorpus = {
    // Message and the identity fields
    {"Message", R"({"id":"e","timestamp":)" + ts() + R"(,"message":)" + kMsg + "}", true},
    {"Message", R"({"id":"e","message":)" + kMsg + "}", false},
    {"Message", R"({"timestamp":)" + ts() + R"(,"message":)" + kMsg + "}", false},
    {"Message", R"({"id":"e","timestamp":)" + ts() + "}", false},
    {"Message", R"(["e",null,)" + ts() + "," + kMsg + "]", true},
    {"Message", R"(["e",null,)" + ts() + "]", false},
    {"Message", R"({"id":"e","id":"e","timestamp":)" + ts() + R"(,"message":)" + kMsg + "}", false},
    {"Message", R"({"id":"e","parent_id":null,"parent_id":"p","timestamp":)" + ts() + R"(,"message":)" + kMsg + "}", false},
    {"Message", R"({"id":"e","parentId":"p","x":1,"x":2,"timestamp":)" + ts() + R"(,"message":)" + kMsg + "}", true},
    {"Message", R"({"id":"e","timestamp":"2024-05-01t12:30:45.5utc","message":)" + kMsg + "}", true},
    {"Message", R"({"id":"e","timestamp":"yesterday","message":)" + kMsg + "}", false},
    {"Message", R"({"id":5,"timestamp":)" + ts() + R"(,"message":)" + kMsg + "}", false},
    {"Message", R"({"id":"e","timestamp":)" + ts() + R"(,"message":{"content":[]}})", false},
    // Compaction
    {"Compaction", "{" + kCompactionHead + R"(,"tokens_before":12})", true},
    {"Compaction", "{" + kCompactionHead + R"(,"tokens_before":18446744073709551615})", true},
    {"Compaction", "{" + kCompactionHead + R"(,"tokens_before":18446744073709551616})", false},
    {"Compaction", "{" + kCompactionHead + R"(,"tokens_before":12.0})", false},
    {"Compaction", "{" + kCompactionHead + R"(,"tokens_before":1e1})", false},
    {"Compaction", "{" + kCompactionHead + R"(,"tokens_before":-1})", false},
    {"Compaction", "{" + kCompactionHead + R"(,"tokens_before":"12"})", false},
    {"Compaction", "{" + kCompactionHead + R"(,"tokens_before":1,"tokens_after":null})", true},
    {"Compaction", "{" + kCompactionHead + R"(,"tokens_before":1,"from_extension":null})", false},
    {"Compaction", "{" + kCompactionHead + R"(,"tokens_before":1,"from_extension":"true"})", false},
    {"Compaction", "{" + kCompactionHead + R"(,"tokens_before":1,"details":{}})", false},
    {"Compaction", "{" + kCompactionHead + R"(,"tokens_before":1,"details":[["a"],["b"]]})", true},
    {"Compaction", "{" + kCompactionHead + R"(,"tokens_before":1,"details":[["a"]]})", false},
    {"Compaction", "{" + kCompactionHead + R"(,"tokens_before":1,"details":{"read_files":["a",null],"modified_files":[]}})", false},
    {"Compaction", "{" + kCompactionHead + R"(,"tokens_before":1,"details":{"read_files":[],"read_files":[],"modified_files":[]}})", false},
    {"Compaction", "{" + kCompactionHead + R"(,"Tokens_before":1})", false},
    {"Compaction", R"(["c",null,)" + ts() + R"(,"s",null,1,null,false,null])", true},
    {"Compaction", R"(["c",null,)" + ts() + R"(,"s",null,1,null,false])", false},
    {"Compaction", R"(["c",null,)" + ts() + R"(,"s",null,1,null,false,null,0])", false},
    // BranchSummary
    {"BranchSummary", R"({"id":"b","timestamp":)" + ts() + R"(,"summary":"s","from_id":"root"})", true},
    {"BranchSummary", R"({"id":"b","timestamp":)" + ts() + R"(,"summary":"s","fromId":"root"})", false},
    {"BranchSummary", R"({"id":"b","timestamp":)" + ts() + R"(,"Summary":"s","from_id":"root"})", false},
    {"BranchSummary", R"({"id":"b","timestamp":)" + ts() + R"(,"summary":"s","from_id":"r","from_hook":null})", false},
    {"BranchSummary", R"({"id":"b","timestamp":)" + ts() + R"(,"summary":"s","from_id":"r","details":{"read_files":[]}})", false},
    {"BranchSummary", kBranchArray6 + "]", true},
    {"BranchSummary", kBranchArray6 + ",true]", true},
    {"BranchSummary", R"(["b",null,)" + ts() + R"(,"s","f"])", false},
    {"BranchSummary", kBranchArray6 + ",true,1]", false},
    // ModelChange, ThinkingLevelChange, Label, SessionInfo
    {"ModelChange", R"({"id":"m","timestamp":)" + ts() + R"(,"provider":"p","model_id":"x"})", true},
    {"ModelChange", R"({"id":"m","timestamp":)" + ts() + R"(,"provider":"p","model_id":5})", false},
    {"ModelChange", R"({"id":"m","timestamp":)" + ts() + R"(,"Provider":"p","model_id":"x"})", false},
    {"ModelChange", R"({"id":"m","timestamp":)" + ts() + R"(,"provider":"p","modelId":"x"})", false},
    {"ThinkingLevelChange", R"({"id":"t","timestamp":)" + ts() + R"(,"thinking_level":"High"})", true},
    {"ThinkingLevelChange", R"({"id":"t","timestamp":)" + ts() + R"(,"thinking_level":{"High":null}})", true},
    {"ThinkingLevelChange", R"({"id":"t","timestamp":)" + ts() + R"(,"thinking_level":"high"})", false},
    {"ThinkingLevelChange", R"({"id":"t","timestamp":)" + ts() + R"(,"thinking_level":{"High":1}})", false},
    {"ThinkingLevelChange", R"({"id":"t","timestamp":)" + ts() + R"(,"thinking_level":{"High":null,"Low":null}})", false},
    {"ThinkingLevelChange", R"({"id":"t","timestamp":)" + ts() + R"(,"thinking_level":{}})", false},
    {"Label", R"({"id":"l","timestamp":)" + ts() + R"(,"target_id":"e","label":null})", false},
    {"Label", R"(["l",null,)" + ts() + R"(,"e","x"])", true},
    {"Label", R"(["l",null,)" + ts() + R"(,"e"])", false},
    {"Label", R"(["l",null,)" + ts() + R"(,"e","x",null])", false},
    {"SessionInfo", R"({"id":"i","timestamp":)" + ts() + R"(,"name":null})", true},
    {"SessionInfo", R"({"id":"i","timestamp":)" + ts() + R"(,"name":""})", true},
    {"SessionInfo", R"(["i",null,)" + ts() + "]", false},
    // Custom and CustomMessage
    {"Custom", R"({"id":"u","timestamp":)" + ts() + R"(,"custom_type":"t","content":null})", true},
    {"Custom", R"({"id":"u","timestamp":)" + ts() + R"(,"custom_type":"t"})", false},
    {"Custom", R"({"id":"u","timestamp":)" + ts() + R"(,"customType":"t","content":1})", false},
    {"Custom", R"({"id":"u","timestamp":)" + ts() + R"(,"custom_type":"t","content":1,"display":5})", false},
    {"Custom", R"({"id":"u","timestamp":)" + ts() + R"(,"custom_type":"t","content":[1,{"x":-1}],"details":0})", true},
    {"Custom", R"(["u",null,)" + ts() + R"(,"t",{},null,null])", true},
    {"Custom", R"(["u",null,)" + ts() + R"(,"t",{},null])", false},
    {"CustomMessage", R"({"id":"m","timestamp":)" + ts() + R"(,"custom_type":"t","content":"","display":false})", true},
    {"CustomMessage", R"({"id":"m","timestamp":)" + ts() + R"(,"custom_type":"t","content":[],"display":true})", true},
    {"CustomMessage", R"({"id":"m","timestamp":)" + ts() + R"(,"custom_type":"t","content":"x"})", false},
    {"CustomMessage", R"({"id":"m","timestamp":)" + ts() + R"(,"custom_type":"t","content":"x","display":null})", false},
    {"CustomMessage", R"({"id":"m","timestamp":)" + ts() + R"(,"custom_type":"t","content":"x","display":"true"})", false},
    {"CustomMessage", R"({"id":"m","timestamp":)" + ts() + R"(,"custom_type":"t","content":null,"display":true})", false},
    {"CustomMessage", R"({"id":"m","timestamp":)" + ts() + R"(,"custom_type":"t","content":{},"display":true})", false},
    {"CustomMessage", R"({"id":"m","timestamp":)" + ts() + R"(,"custom_type":"t","content":[{"type":"nope"}],"display":true})", false},
    {"CustomMessage", R"(["m",null,)" + ts() + R"(,"t","x",true])", false},
    // Data that is no record at all
    {"Label", "null", false},
    {"Message", R"("text")", false},
    {"SessionInfo", "7", false},
};

// Each row is tried in both member orders on both parsers. The type-first text route is checked
// against the expected verdict and the other three against its result, so a disagreement shows
// even if the verdict is right.
TEST(EntryRead, ThreeRoutesAgreeOnTheCorpus) {
  for (const DataCase& c : kCorpus) {
    const std::string type_first = R"({"type":")" + c.kind + R"(","data":)" + c.data + "}";
    const std::string data_first = R"({"data":)" + c.data + R"(,"type":")" + c.kind + R"("})";
    SCOPED_TRACE(type_first);
    // Holding the optional entry, not just a flag, lets the comparisons below do two jobs: refused
    // rows must be nullopt everywhere, and accepted rows must give equal records.
    const auto direct = text_route(type_first);
    EXPECT_EQ(direct.has_value(), c.accepted);
    EXPECT_EQ(text_route(data_first), direct);
    EXPECT_EQ(file_route(type_first), direct);
    EXPECT_EQ(file_route(data_first), direct);
  }
}

// This is the one record form whose outcome depends on member order, so it stays out of the
// corpus, where all routes must agree.
TEST(EntryRead, AnEmptyObjectForTheThinkingLevelUnitIsTakenOnlyWhenDataComesFirst) {
  const std::string data =
      R"({"id":"t","timestamp":)" + ts() + R"(,"thinking_level":{"High":{}}})";
  // The two lines hold the same record text and differ only in member order, so a different
  // outcome can come only from whether the record was buffered.
  const std::string type_first = R"({"type":"ThinkingLevelChange","data":)" + data + "}";
  const std::string data_first = R"({"data":)" + data + R"(,"type":"ThinkingLevelChange"})";
  EXPECT_FALSE(text_route(type_first));
  EXPECT_FALSE(file_route(type_first));
  // Both data-first routes must accept the line and also arrive at High, so that the empty object
  // is not merely tolerated while the level keeps its default, Medium.
  for (const auto& entry : {text_route(data_first), file_route(data_first)}) {
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->get_if<ThinkingLevelChangeEntry>()->thinking_level, llm::ThinkingLevel::High);
  }
}

// The record is the same valid label throughout, apart from the rows that leave it out, so a
// refusal comes from the envelope around it and not from the data.
TEST(EntryRead, EnvelopeForms) {
  const std::string label = R"({"id":"l","timestamp":)" + ts() + R"(,"target_id":"e","label":"x"})";
  // The two verdicts are separate because the parsers differ on one form, the numeric kind. The
  // members share their names with the helper functions: below, `c.text_route` is the expected
  // verdict and `text_route(...)` the call.
  struct Case {
    std::string line;
    bool text_route;
    bool file_route;
  };
  // A number is taken as the kind only in array form and only by the file route. Kinds are
  // numbered from 0 to 8, so 7 selects Label and fits the record, while 9 is out of range and
  // fails on both routes. Unknown keys may come anywhere and repeat, as "v" does here, but "type"
  // and "data" may not. After the closing brace, blanks, tabs and a carriage return pass, while
  // other text fails.
  const std::vector<Case> cases = {
      {R"({"type":"label","data":)" + label + "}", true, true},
      {R"({"type":{"Label":null},"data":)" + label + "}", true, true},
      {R"({"type":{"Label":{}},"data":)" + label + "}", false, false},
      {R"({"type":7,"data":)" + label + "}", false, false},
      {R"({"type":"LABEL","data":)" + label + "}", false, false},
      {R"({"type":"sessionInfo","data":)" + label + "}", false, false},
      {R"({"v":[1,{"a":2}],"type":"Label","v":1,"data":)" + label + R"(,"v":[3]})", true, true},
      {R"({"type":"Label"})", false, false},
      {R"({"data":)" + label + "}", false, false},
      {R"({"type":"Label","type":"Label","data":)" + label + "}", false, false},
      {R"({"type":"Label","data":)" + label + R"(,"type":"Label"})", false, false},
      {R"({"data":)" + label + R"(,"data":)" + label + R"(,"type":"Label"})", false, false},
      {R"({"type":"Label","data":)" + label + R"(,"data":)" + label + "}", false, false},
      {R"(["Label",)" + label + "]", true, true},
      {R"([7,)" + label + "]", false, true},
      {R"([9,)" + label + "]", false, false},
      {R"(["Label"])", false, false},
      {R"(["Label",)" + label + ",1]", false, false},
      {R"({"type":"Label","data":)" + label + "} \t\r", true, true},
      {R"({"type":"Label","data":)" + label + "} x", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(text_route(c.line).has_value(), c.text_route);
    EXPECT_EQ(file_route(c.line).has_value(), c.file_route);
  }
}

// Reading loses which spelling was used, since an entry holds only its kind. Writing therefore
// gives the main name, here "Message" for an input of "message".
TEST(EntryRead, KindSpellingsAreWrittenBackInTheirMainForm) {
  const std::string msg = R"({"id":"e","timestamp":)" + ts() + R"(,"message":)" + kMsg + "}";
  auto entry = parse_session_entry_line(R"({"type":"message","data":)" + msg + "}");
  ASSERT_TRUE(entry);
  // Only the start is compared, as the record itself is covered by the round-trip tests; the
  // prefix is enough to show the kind name and the member order.
  EXPECT_TRUE(write_session_entry_json(*entry).starts_with(R"({"type":"Message","data":)"));
  // Camel case is no general rule: "branchSummary" is in the spelling table, but the other kinds
  // of several words have only their main and their underscore names.
  EXPECT_FALSE(identify_session_entry_kind("modelChange"));
  EXPECT_EQ(identify_session_entry_kind("branchSummary").value(), EntryKind::BranchSummary);
  // One letter more than a valid name, which shows that names must match whole and not just by
  // prefix.
  const auto unknown = identify_session_entry_kind("Messages");
  ASSERT_FALSE(unknown);
  // "session_info" is the last of the 19 spellings, so finding it in the message shows that the
  // list was not cut short.
  EXPECT_NE(unknown.error().message().find("`session_info`"), std::string::npos);
}

// The entry keeps the instant and not the text it was read from, so the offset and the number of
// digits in the input are lost. The output is chosen anew from the value.
TEST(EntryRead, TimestampsAreHeldInUtcAndWrittenWithTheFewestFractionDigits) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Fraction digits come in groups of three, with as many groups as the value needs: .120 stays at
  // three digits and is not cut to .12, .000120 needs six, .000000120 needs nine, and .000
  // disappears together with its point. In the first case 20:30:45 at +08:00 is eight hours ahead
  // of UTC, which gives 12:30:45Z.
  const std::vector<Case> cases = {
      {"2024-05-01 20:30:45+08:00", "2024-05-01T12:30:45Z"},
      {"2024-05-01T12:30:45.120Z", "2024-05-01T12:30:45.120Z"},
      {"2024-05-01T12:30:45.000120Z", "2024-05-01T12:30:45.000120Z"},
      {"2024-05-01T12:30:45.000000120Z", "2024-05-01T12:30:45.000000120Z"},
      {"2024-05-01T12:30:45.000Z", "2024-05-01T12:30:45Z"},
  };
  for (const Case& c : cases) {
    // SessionInfo makes the shortest test record: parent_id and name are both optional, so an id
    // and the timestamp under test are enough.
    auto entry = parse_session_entry_line(R"({"type":"SessionInfo","data":{"id":"i","timestamp":")" +
                                          c.in + R"("}})");
    ASSERT_TRUE(entry) << c.in;
    // The quotes on both sides make the match cover the whole JSON string, so a stray character at
    // either end of the timestamp fails the check.
    EXPECT_NE(write_session_entry_json(*entry).find('"' + c.out + '"'), std::string::npos) << c.in;
  }
}

}  // namespace
}  // namespace vorl::core::session
