// The memory merge as a table over (existing file, memory text), the file
// round trip, and the branch memory save against a fake server.
#include "core/session/summaries/memory_save.hpp"

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "core/config/memory.hpp"
#include "core/session/summaries/summary_test_entries.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::session {
namespace {

namespace fs = std::filesystem;
using namespace test_entries;
using testing::Reply;

// Checks the merge on three levels: the pure plan as a table, the write to MEMORY.md, and the
// branch save that first asks a fake server for a summary. The table passes this fixed stamp, so
// whole file contents can be compared. The file tests run on the real clock and therefore check
// only the text around the stamp. Each of them gets its own fixture, and with it its own home_ and
// server_.
constexpr std::string_view kStamp = "2025-01-02 03:04:05";

TEST(MemoryMergePlanTest, MergesUnlessEveryLineExists) {
  struct Case {
    const char* name;
    std::string existing;
    std::string memory;
    std::optional<std::string> content;
    // Zero unless a case says otherwise, which also covers the blank text: it returns before any
    // lines are compared.
    std::size_t duplicates = 0;
  };
  // The expected text shows where trimming applies. Without a label, "\n## A\n- a\n\n\n" loses its
  // outer blank lines before the separator is added; with a label the file's own two line ends
  // stay and the separator adds two more. "- a  " is new beside "- a" because lines are compared
  // with their trailing spaces.
  const Case cases[] = {
      {"blank memory", "x", " \n\t", std::nullopt},
      {"no file yet", "", "## Facts\n- a", "\n\n---\n*Memory saved: 2025-01-02 03:04:05*\n\n## Facts\n- a"},
      {"blank file", " \n\n", "- a", "\n\n---\n*Memory saved: 2025-01-02 03:04:05*\n\n- a"},
      {"case differs only: duplicate", "## Facts\n- Uses ÄPFEL", "## FACTS\n- uses äpfel", std::nullopt, 2},
      {"every line, blank ones too", "## A\n\n- a", "## A\n\n- a\n", std::nullopt, 4},
      {"trailing spaces differ", "- a", "- a  ",
       "- a\n\n---\n*New memory: 2025-01-02 03:04:05*\n\n- a  "},
      {"one new line appends the whole text", "\n## A\n- a\n\n\n", "## A\n- a\n- b",
       "## A\n- a\n\n---\n*New memory: 2025-01-02 03:04:05*\n\n## A\n- a\n- b", 2},
      {"bold stamp refreshed, first only, untrimmed",
       "# M\n**Last updated:** 2020-01-01 old\n**Last updated:** 2021\n\n", "- n",
       "# M\n**Last updated:** 2025-01-02 03:04:05\n**Last updated:** 2021\n\n"
       "\n\n---\n*New memory: 2025-01-02 03:04:05*\n\n- n"},
      {"plain stamp label kept untrimmed", "*Last updated: 2020*\n\n", "- n",
       "*Last updated: 2020*\n\n\n\n---\n*New memory: 2025-01-02 03:04:05*\n\n- n"},
  };
  for (const Case& c : cases) {
    const MemoryMergePlan plan = plan_memory_merge(c.existing, c.memory, kStamp);
    EXPECT_EQ(plan.content, c.content) << c.name;
    EXPECT_EQ(plan.duplicate_lines.size(), c.duplicates) << c.name;
  }
}

// Checks the shape only, since the value depends on the clock; regex_match has to cover the whole
// string, so extra characters at either end fail.
TEST(MemoryMergePlanTest, StampIsLocalTimeToTheSecond) {
  EXPECT_TRUE(std::regex_match(memory_time_stamp(),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
}

class MemorySaveTest : public ::testing::Test {
 protected:
  [[nodiscard]] static std::string memory_file() {
    return vorl::testing::read_file(config::memory_file_path());
  }
  // The base URL points at the fake server, so the summary request ends up there.
  llm::Model model() const {
    llm::Model m;
    m.id = "m";
    m.api = llm::Api::AnthropicMessages;
    m.base_url = server_.url();
    return m;
  }
  // Builds {"content":[{"type":"text","text":...}]}, the form of an Anthropic Messages answer with
  // one text block, to match the api set in model().
  static Reply reply_with(const std::string& text) {
    llm::JsonValue block = {{"type", "text"}, {"text", text}};
    llm::JsonValue body = {{"content", llm::JsonValue::array({block})}};
    return Reply::text(200, body.dump(), "application/json");
  }

  vorl::testing::FakeHome home_;
  testing::FakeHttpServer server_;
  std::vector<SessionEntry> path_ = {user("u", "remember I like tabs"), assistant("a", "noted")};
};

TEST_F(MemorySaveTest, MergeWritesTheFileAndSkipsDuplicates) {
  auto first = merge_memory_sections("## Prefs\n- tabs");
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(*first, (MemoryMerge{.saved = true}));
  // Kept to compare with after the second merge, which must not even refresh the stamp.
  const std::string written = memory_file();
  EXPECT_TRUE(written.starts_with("\n\n---\n*Memory saved: ")) << written;
  EXPECT_TRUE(written.ends_with("*\n\n## Prefs\n- tabs"));

  // The lines differ from the saved ones only in case, so both count as known and nothing is
  // written.
  auto again = merge_memory_sections("## PREFS\n- Tabs");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, (MemoryMerge{.all_duplicates = true}));
  EXPECT_EQ(memory_file(), written);
  EXPECT_EQ(merge_memory_sections(" \n"), MemoryMerge{}) << "a blank text is neither";
}

TEST_F(MemorySaveTest, UnreadableFileIsAnErrorAndStaysAsItWas) {
  // An ofstream does not create directories, so the parent has to exist before the damaged file
  // can be written.
  fs::create_directories(config::memory_file_path().parent_path());
  // The bytes FF and FE never occur in valid UTF-8, which makes the file unreadable as text. The
  // merge must refuse it and not treat it as empty, or the write would replace what the user has
  // there.
  std::ofstream(config::memory_file_path(), std::ios::binary) << "\xFF\xFE not text";
  auto result = merge_memory_sections("- new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), CoreErrorKind::Io);
  EXPECT_EQ(memory_file(), "\xFF\xFE not text");
}

TEST_F(MemorySaveTest, BranchSaveMergesOnlyTheMemoryPart) {
  // The part above the --- line is the summary, which must not reach the file; only the part below
  // is merged.
  server_.enqueue(reply_with("Summary of it.\n---\n## User Preferences\n- tabs"));
  auto saved = save_memory_from_entries(path_, model(), std::string("k"), base::CancelToken());
  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_TRUE(*saved);
  EXPECT_TRUE(memory_file().ends_with("## User Preferences\n- tabs"));
  EXPECT_EQ(memory_file().find("Summary of it."), std::string::npos);
  // Shows that the entries of the path were sent, with the speaker put before the text.
  EXPECT_NE(server_.requests().back().body.find("User: remember I like tabs"), std::string::npos);
}

TEST_F(MemorySaveTest, BranchSaveWritesNothingWithoutMemoryOrOnFailure) {
  const base::CancelToken cancel;
  const std::optional<std::string> key = "k";
  server_.enqueue(reply_with("only a summary"));
  // Comparing the expected with false holds only if it has a value, so an error returned here
  // would fail the check too.
  EXPECT_EQ(save_memory_from_entries(path_, model(), key, cancel), false);
  server_.enqueue(Reply::text(500, R"({"error":"down"})", "application/json"));
  EXPECT_EQ(save_memory_from_entries(path_, model(), key, cancel), false);
  // The two calls above did send requests, so the three guarded calls below are measured from this
  // count.
  const std::size_t asked = server_.requests().size();
  EXPECT_EQ(save_memory_from_entries({}, model(), key, cancel), false);
  EXPECT_EQ(save_memory_from_entries(path_, std::nullopt, key, cancel), false);
  EXPECT_EQ(save_memory_from_entries(path_, model(), std::nullopt, cancel), false);
  EXPECT_EQ(server_.requests().size(), asked) << "no request without entries, model or key";
  // None of the five calls may create the file, not even an empty one.
  EXPECT_FALSE(fs::exists(config::memory_file_path()));
}

}  // namespace
}  // namespace vorl::core::session
