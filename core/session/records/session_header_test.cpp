// The header line as written, what its reader takes and refuses, and lines
// of either kind.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/session/records/file_line.hpp"
#include "core/session/records/record_names.hpp"
#include "core/session/records/session_header.hpp"

namespace vorl::core::session {
namespace {

// Checks the header's written form, then feeds the same lines to the header parser and to the
// parser that takes either kind of line, which must agree on what a header is. The last tests
// cover that second parser alone: which kind wins when a line fits both, and which error comes
// back when it fits neither.
SessionHeader sample_header() {
  SessionHeader h;
  h.id = "0b6f7e2a-4d1c-4e8b-9a3f-2c5d6e7f8a9b";
  h.timestamp = "2024-05-01T12:30:45.500+00:00";
  h.cwd = "/home/u/project";
  return h;
}

TEST(SessionHeader, WrittenCompactWithParentSessionOnlyWhenPresent) {
  SessionHeader h = sample_header();
  EXPECT_EQ(write_session_header_json(h),
            R"({"type":"session","version":1,"id":"0b6f7e2a-4d1c-4e8b-9a3f-2c5d6e7f8a9b","timestamp":"2024-05-01T12:30:45.500+00:00","cwd":"/home/u/project"})");
  h.parent_session = "p1";
  // Covers both sides of escaping: the backslashes are doubled in the JSON, while the ë stays as
  // it is.
  h.cwd = "C:\\Users\\Zoë";
  const std::string line = write_session_header_json(h);
  EXPECT_TRUE(line.starts_with(kHeaderLinePrefix));
  EXPECT_TRUE(line.ends_with(R"("cwd":"C:\\Users\\Zoë","parentSession":"p1"})")) << line;
  EXPECT_EQ(parse_session_header_line(line).value(), h);
}

TEST(SessionHeader, ReaderAcceptsAndRefuses) {
  // Four of the five required keys; each case adds cwd, or leaves it out to be refused.
  const std::string base = R"("type":"session","version":1,"id":"i","timestamp":"t")";
  struct Case {
    std::string line;
    bool accepted;
  };
  // The type and timestamp are taken as any text, but the version must be a whole number that fits
  // 32 unsigned bits: 4294967296 is 2^32, one too many. The array form needs its sixth value even
  // when that is null. The key parent_session is unknown to the reader, which looks for
  // parentSession, so its number is skipped without a type check.
  const std::vector<Case> cases = {
      {"{" + base + R"(,"cwd":"/"})", true},
      {"{" + base + R"(,"cwd":"/","parentSession":null})", true},
      {R"({"cwd":"/","x":{"y":[1,{"z":null}]},"timestamp":"t","id":"i","version":1,"type":"session"})", true},
      {R"({"type":"other","version":2,"id":"i","timestamp":"not a date","cwd":"/"})", true},
      {"{" + base + R"(,"cwd":"/"})" + "\r", true},
      {R"(["session",1,"i","t","/",null])", true},
      {R"(["session",1,"i","t","/"])", false},
      {R"(["session",1,"i","t","/",null,1])", false},
      {R"({"type":"session","version":1.5,"id":"i","timestamp":"t","cwd":"/"})", false},
      {R"({"type":"session","version":-1,"id":"i","timestamp":"t","cwd":"/"})", false},
      {R"({"type":"session","version":"1","id":"i","timestamp":"t","cwd":"/"})", false},
      {R"({"type":"session","version":4294967296,"id":"i","timestamp":"t","cwd":"/"})", false},
      {"{" + base + R"(,"cwd":"/","cwd":"/"})", false},
      {"{" + base + "}", false},
      {"{" + base + R"(,"cwd":"/","parent_session":5})", true},
      {"{" + base + R"(,"cwd":"/"} x)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto header = parse_session_header_line(c.line);
    EXPECT_EQ(header.has_value(), c.accepted);
    // A line of either kind reads the same header, or no header.
    const auto either = parse_session_file_line(c.line);
    EXPECT_EQ(either.has_value() && std::holds_alternative<SessionHeader>(*either), c.accepted);
    if (header && either) {
      EXPECT_EQ(std::get<SessionHeader>(*either), *header);
    }
  }
  EXPECT_FALSE(parse_session_header_line("{" + base + R"(,"cwd":"/","parentSession":null})")
                   .value()
                   .parent_session);
}

TEST(FileLine, HeaderIsTriedFirstAndFailuresNameTheUnion) {
  // This line has the keys of a header and also the type and data of an entry. The header wins,
  // and data is passed over as an unknown key.
  const auto both = parse_session_file_line(
      R"({"type":"Message","version":1,"id":"i","timestamp":"t","cwd":"/","data":{}})");
  ASSERT_TRUE(both);
  EXPECT_EQ(std::get<SessionHeader>(*both).type, "Message");

  // All of these are valid JSON that fits neither kind, so the error is the general one and has no
  // position.
  for (const std::string_view line :
       {R"({"type":"session","version":1,"id":"i","timestamp":"t"})",
        R"({"type":"session","version":-1,"id":"i","timestamp":"t","cwd":"/"})",
        R"({"type":"Label","data":{"id":"l"}})", R"("text")", "5", "true", "null"}) {
    const auto read = parse_session_file_line(line);
    ASSERT_FALSE(read) << line;
    EXPECT_EQ(read.error().message(), kNoFileEntryVariant) << line;
    EXPECT_FALSE(read.error().position()) << line;
  }
  // Text that is not JSON fails earlier, and its own error comes through instead of the general
  // one.
  const auto not_json = parse_session_file_line("{nope");
  ASSERT_FALSE(not_json);
  EXPECT_NE(not_json.error().message(), kNoFileEntryVariant);
}

TEST(FileLine, NestingBeyond127LevelsFailsWithTheReadersError) {
  // Depth 127 still parses and then fails as neither kind; depth 128 stops the reader itself,
  // which is why the two messages differ.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(parse_session_file_line(nested(127)).error().message(), kNoFileEntryVariant);
  EXPECT_EQ(parse_session_file_line(nested(128)).error().message(), "recursion limit exceeded");
}

}  // namespace
}  // namespace vorl::core::session
