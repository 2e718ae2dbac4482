// Read errors name the record that was expected: the record name for a value
// of the wrong type, the count text for a short array, on every route.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json/buffered.hpp"
#include "base/json/record.hpp"
#include "core/config/models_json.hpp"
#include "core/config/settings.hpp"
#include "core/session/records/entry_read.hpp"
#include "core/session/records/session_header.hpp"

namespace vorl::core::session {
namespace {

// Pins down the exact wording of read errors for session records and configuration records. The
// entry cases in kCases each run through the line parser and then through the buffered reader in
// both data orders, and all of these must give the same message. The header, the envelope around
// an entry and the configuration files have their own smaller tables, because their parsers take
// whole texts and not a kind with separate data.
struct Case {
  std::string kind;
  // Raw JSON text that is spliced into the line unquoted, so a string value has to bring its own
  // quotes.
  std::string data;
  std::string message;
};

// The members that the Compaction and BranchSummary object cases share, without braces so that a
// case can add more. `parent_id` can be left out because it is Optional. The constant must stay
// above kCases, whose initialiser reads it, since globals in one source file are initialised in
// order of definition.
const std::string kHead = R"("id":"i","timestamp":"2024-05-01T12:30:45Z","summary":"s")";

// Each object case is complete up to the fault it is meant to show, otherwise a missing field
// could be reported instead. The duplicate case is the exception: it also lacks a timestamp, and
// the repeated `id` must be reported first. In `"details":[[]]` the inner empty list fills index
// 0, so the length at failure is 1 and not 0.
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
    {"CustomMessage", R"({"id":"i","timestamp":"2024-05-01T12:30:45Z","custom_type":"t","content":5,"display":true})",
     "data did not match any variant of untagged enum CustomMessageContent"},
    {"Message", R"({"id":"i","timestamp":"2024-05-01T12:30:45Z","message":5})",
     "invalid type: integer `5`, expected internally tagged enum AgentMessage"},
    {"Custom", R"({"id":"i","id":"i"})", "duplicate field `id`"},
    {"Label", R"({"id":"i","timestamp":"2024-05-01T12:30:45Z","label":"x"})",
     "missing field `target_id`"},
};

TEST(RecordNames, EntryRecordErrorsNameTheRecordOnEveryRoute) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind + " " + c.data);
    // For Label and `[]` this gives `{"type":"Label","data":[]}`, with the type ahead of the data.
    const std::string line = R"({"type":")" + c.kind + R"(","data":)" + c.data + "}";
    const auto direct = parse_session_entry_line(line);
    // A fatal check, because the error can only be read if parsing failed. It ends the whole test,
    // so later cases do not run after it trips; SCOPED_TRACE names the case.
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().message(), c.message);
    // The position is kept apart from the message, which is why one expected text serves every
    // route. The buffered reads below are not asked for a position.
    EXPECT_TRUE(direct.error().position());

    // Taking the value directly relies on each `kind` in the table being a known entry name.
    const auto kind = identify_session_entry_kind(c.kind).value();
    // Parses the data on its own, without the envelope. This step must succeed for every case: the
    // faults in the table concern the record's shape, not the JSON syntax.
    const auto value = base::json::parse_text(c.data, [](base::json::Reader& r) {
                         return base::json::read_buffered_value(r);
                       }).value();
    // The wording must not depend on whether `type` or `data` came first, so the same buffered
    // value is read once under each order.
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
    // Picks the parser, since the same text can be tried as either kind of line: `[]` names a
    // count of 6 elements as a header, but no count as an entry envelope.
    bool header;
  };
  // With `{"x":1}` both envelope keys are missing and `type` is the one reported; the unknown key
  // `x` is not what the error names.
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

// The configuration records name themselves the same way; the whole message
// carries the position, as the settings warning and the catalogue error show it.
TEST(RecordNames, ConfigurationRecordErrorsNameTheRecord) {
  struct Text {
    std::string text;
    std::string message;
  };
  // The column counts from 1 and points at the last character of the offending value. In
  // `{"keybindings":"x"}` the key with its quotes fills columns 2 to 14, the colon is at 15 and
  // the value spans 16 to 18, hence column 18.
  const std::vector<Text> settings = {
      {R"("x")", R"(invalid type: string "x", expected struct Settings at line 1 column 3)"},
      {R"({"keybindings":"x"})",
       R"(invalid type: string "x", expected struct Keybindings at line 1 column 18)"},
      {R"({"compaction":1})",
       "invalid type: integer `1`, expected struct CompactionSettings at line 1 column 15"},
      {R"({"retry":true})",
       "invalid type: boolean `true`, expected struct RetrySettings at line 1 column 13"},
      {R"({"images":"x"})",
       R"(invalid type: string "x", expected struct ImageSettings at line 1 column 13)"},
      {R"({"proxy":2})",
       "invalid type: integer `2`, expected struct ProxySettings at line 1 column 10"},
      {R"({"channels":[3]})",
       "invalid type: integer `3`, expected struct ChannelSettings at line 1 column 14"},
  };
  for (const Text& c : settings) {
    const auto read = config::read_settings_json(c.text);
    ASSERT_FALSE(read) << c.text;
    // Compares to_string(), which appends the position, where the catalogue cases below compare
    // message() and only check that a position exists.
    EXPECT_EQ(read.error().to_string(), c.message);
  }
  // Every field of these two has a default, so a short array is no error.
  const auto defaults = config::read_settings_json(R"({"compaction":[],"retry":[false]})");
  ASSERT_TRUE(defaults) << defaults.error().to_string();
  // An empty array supplies nothing, so the result must equal a default-constructed record.
  EXPECT_EQ(defaults->compaction, config::CompactionSettings{});
  // The single element lands in the first field, `enabled`; the remaining fields fall back to
  // their defaults.
  EXPECT_FALSE(defaults->retry.enabled);

  // The last case gives the other model keys values of fitting types, so that the string in `cost`
  // is what stops the reader.
  const std::vector<Text> catalogue = {
      {R"("x")", R"(invalid type: string "x", expected struct ModelsConfig)"},
      {R"({"providers":{"p":7}})", "invalid type: integer `7`, expected struct ProviderConfig"},
      {R"({"providers":{"p":{"models":[null]}}})",
       "invalid type: null, expected struct ModelConfig"},
      {R"({"providers":{"p":{"models":[{"id":"m","name":"M","base_url":"u","api_key_env":"K","api_type":"t","reasoning":false,"vision":false,"input":[],"cost":"c","context_window":1,"max_tokens":1}]}}})",
       R"(invalid type: string "c", expected struct CostConfig)"},
  };
  for (const Text& c : catalogue) {
    const auto read = config::read_models_json(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().message(), c.message) << c.text;
    EXPECT_TRUE(read.error().position()) << c.text;
  }
}

}  // namespace
}  // namespace vorl::core::session
