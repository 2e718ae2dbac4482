// Session files as lines: LF-only writing, CR LF reading, and which lines the
// header and entry passes take.
#include <string>

#include <gtest/gtest.h>

#include "core/session/records/entry_write.hpp"
#include "core/session/records/session_file.hpp"

namespace vorl::core::session {
namespace {

const std::string kFileHeader =
    R"({"type":"session","version":1,"id":"s","timestamp":"2024-05-01T12:30:45+00:00","cwd":"/w"})";
const std::string kLabel =
    R"({"type":"Label","data":{"id":"l1","parent_id":null,"timestamp":"2024-05-01T12:30:45Z","target_id":"e","label":"x"}})";
// A tool argument that holds the header's own words, unescaped in a JSON value.
const std::string kCustomWithHeaderWords =
    R"({"type":"Custom","data":{"id":"u1","parent_id":"l1","timestamp":"2024-05-01T12:30:45Z","custom_type":"t","content":{"type":"session"}}})";

TEST(SessionFile, LinesEndInOneLineFeed) {
  auto header = header_of_first_line(kFileHeader);
  ASSERT_TRUE(header);
  EXPECT_EQ(session_header_line(*header), kFileHeader + "\n");
  const auto entries = read_entry_lines(kLabel);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(session_entry_line(entries[0]), kLabel + "\n");
}

TEST(SessionFile, EntryPassKeepsEntriesThatHoldTheHeaderWords) {
  const std::string file = kFileHeader + "\r\n" + kLabel + "\r\n\r\n" + "garbage\n" +
                           kCustomWithHeaderWords + "\n" +
                           R"({"cwd":"/w","type":"session","version":1,"id":"s","timestamp":"t"})" +
                           "\n  " + kLabel + "  ";
  const auto entries = read_entry_lines(file);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id(), "l1");
  EXPECT_EQ(entries[1].id(), "u1");
  EXPECT_EQ(entries[2].id(), "l1");
  // Rewriting keeps the entry and its words.
  EXPECT_EQ(write_session_entry_json(entries[1]), kCustomWithHeaderWords);
}

TEST(SessionFile, OnlyTheFirstLineCanBeTheHeader) {
  EXPECT_TRUE(header_of_first_line(kFileHeader + "\r"));
  EXPECT_FALSE(header_of_first_line("  "));
  EXPECT_FALSE(header_of_first_line(kLabel));
  EXPECT_FALSE(header_of_first_line(R"({"type":"session","version":1})"));
  EXPECT_TRUE(is_header_line(kFileHeader));
  EXPECT_TRUE(is_header_line(R"({"type":"session")"));
  EXPECT_FALSE(is_header_line(kCustomWithHeaderWords));
  // A blank first line leaves no header; the header below it is still no entry.
  EXPECT_TRUE(read_entry_lines("\n" + kFileHeader + "\n").empty());
}

}  // namespace
}  // namespace vorl::core::session
