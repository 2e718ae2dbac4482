// Read errors name the record that was expected: the record name for a value
// of the wrong type, the count text for a short array, on every route.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json/buffered.hpp"
#include "base/json/record.hpp"
#include "core/session/entry_read.hpp"
#include "core/session/session_header.hpp"

namespace vorl::core::session {
namespace {

// Pins the error texts for malformed session records, which must name the record that was
// expected. Each row gives an entry kind, its broken data and the message; the first test feeds it
// through the line parser and then through the buffered reader in both data orders, expecting the
// same text. The second test does the same for faults outside an entry's data: the session header
// and the type/data envelope.
struct Case {
  std::string kind;
  std::string data;
  std::string message;
};

// Fields common to the compaction and branch summary rows, without braces so that a row can append
// its own fields. It must stay above kCases, whose initializer concatenates it: within one source
// file such objects are initialized in order of definition.
const std::string kHead = R"("id":"i","timestamp":"2024-05-01T12:30:45Z","summary":"s")";

// Most kinds appear once with a value of the wrong type and once with a short array. The length in
// a message is the number of elements present, so ["i"] gives 1 where nine are expected. Rows with
// nested details expect the details record to be named, not the entry around it. The last two rows
// cover a repeated and an absent field.
const std::vector<Case> kCases = {
    {"Message", R"("x")", R"(invalid type: string "x", expected struct MessageEntry)"},
    {"Message", "[]", "invalid length 0, expected struct MessageEntry with 4 elements"},
    {"Compaction", "5", "invalid type: integer `5`, expected struct CompactionEntry"},
    {"Compaction", R"(["i"])", "invalid length 1, expected struct CompactionEntry with 9 elements"},
    {"Compaction", "{" + kHead + R"(,"tokens_before":1,"details":"x"})",
     R"(invalid type: string "x", expected struct CompactionDetails)"},
    {"Compaction", "{" + kHead + R"(,"tokens_before":1,"details":[[]]})",
     "invalid length 1, expected struct CompactionDetails with 2 elements"},
    {"BranchSummary", "null", "invalid type: null, expected struct BranchSummaryEntry"},
    {"BranchSummary", "[]", "invalid length 0, expected struct BranchSummaryEntry with 7 elements"},
    {"BranchSummary", "{" + kHead + R"(,"from_id":"f","details":true})",
     "invalid type: boolean `true`, expected struct BranchSummaryDetails"},
    {"BranchSummary", "{" + kHead + R"(,"from_id":"f","details":[]})",
     "invalid length 0, expected struct BranchSummaryDetails with 2 elements"},
    {"ModelChange", "true", "invalid type: boolean `true`, expected struct ModelChangeEntry"},
    {"ModelChange", "[]", "invalid length 0, expected struct ModelChangeEntry with 5 elements"},
    {"ThinkingLevelChange", "1.5",
     "invalid type: floating point `1.5`, expected struct ThinkingLevelChangeEntry"},
    {"ThinkingLevelChange", "[]",
     "invalid length 0, expected struct ThinkingLevelChangeEntry with 4 elements"},
    {"Custom", R"("x")", R"(invalid type: string "x", expected struct CustomEntry)"},
    {"Custom", "[]", "invalid length 0, expected struct CustomEntry with 7 elements"},
    {"CustomMessage", R"("x")", R"(invalid type: string "x", expected struct CustomMessageEntry)"},
    {"CustomMessage", "[]", "invalid length 0, expected struct CustomMessageEntry with 7 elements"},
    {"Label", "-1", "invalid type: integer `-1`, expected struct LabelEntry"},
    {"Label", "[]", "invalid length 0, expected struct LabelEntry with 5 elements"},
    {"SessionInfo", R"("x")", R"(invalid type: string "x", expected struct SessionInfoEntry)"},
    {"SessionInfo", "[]", "invalid length 0, expected struct SessionInfoEntry with 4 elements"},
    {"Custom", R"({"id":"i","id":"i"})", "duplicate field `id`"},
    {"Label", R"({"id":"i","timestamp":"2024-05-01T12:30:45Z","label":"x"})",
     "missing field `target_id`"},
};

TEST(RecordNames, EntryRecordErrorsNameTheRecordOnEveryRoute) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind + " " + c.data);
    // Wraps the data in an envelope with the type first, for example {"type":"Label","data":[]}.
    const std::string line = R"({"type":")" + c.kind + R"(","data":)" + c.data + "}";
    const auto direct = parse_session_entry_line(line);
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().message(), c.message);
    // The position is checked on this route alone; for the buffered reads below just the message
    // is compared.
    EXPECT_TRUE(direct.error().position());

    const auto kind = identify_session_entry_kind(c.kind).value();
    // Parses the data on its own, without the envelope. A row must therefore be well-formed JSON,
    // or value() throws before the comparison. The buffered form also has to keep repeated keys,
    // since the duplicate `id` row expects the same error from it.
    const auto value = base::json::parse_text(c.data, [](base::json::Reader& r) {
                         return base::json::read_buffered_value(r);
                       }).value();
    // The order tells the reader whether the type or the data came first in the line; the wording
    // must not depend on it.
    for (const DataOrder order : {DataOrder::TypeFirst, DataOrder::DataFirst}) {
      const auto buffered = read_entry_record(kind, value, order);
      ASSERT_FALSE(buffered);
      EXPECT_EQ(buffered.error().message(), c.message);
    }
  }
}

TEST(RecordNames, HeaderAndEnvelopeErrors) {
  struct Text {
    std::string line;
    std::string message;
    // Chooses the parser: true reads the line as a session header, false as an entry.
    bool header;
  };
  // An array envelope with just a kind counts as length 1, because the data element is absent.
  // With {"x":1} both fields are absent and `type` is the one reported; the unknown key itself
  // draws no complaint.
  const std::vector<Text> cases = {
      {R"("x")", R"(invalid type: string "x", expected struct SessionHeader)", true},
      {"[]", "invalid length 0, expected struct SessionHeader with 6 elements", true},
      {"5", "invalid type: integer `5`, expected adjacently tagged enum SessionEntry", false},
      {"[]", "invalid length 0, expected adjacently tagged enum SessionEntry", false},
      {R"(["Label"])", "invalid length 1, expected adjacently tagged enum SessionEntry", false},
      {R"({"type":"Label"})", "missing field `data`", false},
      {R"({"x":1})", "missing field `type`", false},
  };
  for (const Text& c : cases) {
    const auto error = c.header ? parse_session_header_line(c.line).error()
                                : parse_session_entry_line(c.line).error();
    EXPECT_EQ(error.message(), c.message) << c.line;
  }
}

}  // namespace
}  // namespace vorl::core::session
