// Memory files: the memory text for the system prompt, appends that trim the
// old content, replacement, and today's file.
#include "core/config/memory.hpp"

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/config/paths.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::config {
namespace {

namespace fs = std::filesystem;
using vorl::testing::read_file;

// GoogleTest constructs this fixture anew for each test, so `home_` is set up before a test body
// runs and torn down after it. The expected paths below are built on `home_.path()`.
class MemoryTest : public ::testing::Test {
 protected:
  // Writes the bytes directly, bypassing the functions under test, so a test can plant content
  // they would not produce. The temporary stream closes at the end of the statement, so the bytes
  // are on file before the next read.
  static void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  vorl::testing::FakeHome home_;
};

TEST_F(MemoryTest, PathsLieInTheIdentityFolder) {
  using namespace std::chrono;
  EXPECT_EQ(memory_file_path(), home_.path() / ".dazeruvuv/agent/default/MEMORY.md");
  // Month 3 and day 7 must come out zero-padded, as "03" and "07".
  EXPECT_EQ(daily_memory_path(year(2025) / March / day(7)),
            home_.path() / ".dazeruvuv/agent/default/memory/2025-03-07.md");
  EXPECT_EQ(today_memory_path().parent_path(), memory_dir());
  EXPECT_NE(today_memory_path(), yesterday_memory_path());
}

TEST_F(MemoryTest, ContextHoldsTheNonBlankFilesUnderTheirHeadings) {
  EXPECT_EQ(load_memory_context(), "");
  put(memory_file_path(), "long term\n");
  put(yesterday_memory_path(), "yesterday");
  // Today's file exists but holds only white space, so its heading must be missing from the text
  // below.
  put(today_memory_path(), "  \n\t\n");
  // The content goes in untrimmed: the line feed of "long term\n" precedes the separator's own
  // two, which gives three in a row.
  EXPECT_EQ(load_memory_context(),
            "# MEMORY.md - Long-term Memory\n\nlong term\n\n\n---\n\n"
            "# Daily Memory - Yesterday\n\nyesterday\n\n---\n\n");
  // 0xFF never occurs in valid UTF-8, so this file counts as unreadable and only its block
  // disappears.
  put(memory_file_path(), "\xFF not text");
  EXPECT_EQ(load_memory_context(), "# Daily Memory - Yesterday\n\nyesterday\n\n---\n\n");
}

TEST_F(MemoryTest, AppendsTrimTheOldContentAndJoin) {
  ASSERT_TRUE(append_to_memory_file("first\n"));
  EXPECT_EQ(read_file(memory_file_path()), "first\n") << "alone, not trimmed";
  put(memory_file_path(), "word\n\n\n");
  ASSERT_TRUE(append_to_memory_file("next"));
  EXPECT_EQ(read_file(memory_file_path()), "word\n\n---\n\nnext");
  // Blank old content counts as none, so no separator is written before the new text.
  put(memory_file_path(), " \n ");
  ASSERT_TRUE(append_to_memory_file("only"));
  EXPECT_EQ(read_file(memory_file_path()), "only");

  ASSERT_TRUE(append_daily_memory_file("day one"));
  EXPECT_EQ(read_file(today_memory_path()), "day one");
  // U+3000 is the ideographic space: trimming has to cover Unicode white space, not just ASCII,
  // and both ends.
  put(today_memory_path(), "\u3000 spaced  ");
  ASSERT_TRUE(append_daily_memory_file("more"));
  EXPECT_EQ(read_file(today_memory_path()), "spaced\n\nmore");

  // If the unreadable file were taken for an empty one, the append would replace it with the new
  // text alone.
  put(memory_file_path(), "\xFF");
  EXPECT_FALSE(append_to_memory_file("lost?"));
  EXPECT_EQ(read_file(memory_file_path()), "\xFF") << "a failed read writes nothing";
}

// Each append is a read followed by a rewrite, so two unserialised appends could start from the
// same old text and one would vanish. All 80 markers must survive. Both numbers have one digit, so
// no marker is part of another.
TEST_F(MemoryTest, ConcurrentAppendsLoseNothing) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i] {
      for (int j = 0; j < 10; ++j) ASSERT_TRUE(append_to_memory_file(fmt::format("n{}-{}", i, j)));
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string text = read_file(memory_file_path());
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 10; ++j) {
      EXPECT_NE(text.find(fmt::format("n{}-{}", i, j)), std::string::npos) << i << "-" << j;
    }
  }
}

TEST_F(MemoryTest, WriteReplacesAndTodayReadsWithoutCreating) {
  auto empty = read_today_memory_file();
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  // Only a read has happened so far, and it must not have made the `memory` folder as a side
  // effect.
  EXPECT_FALSE(fs::exists(memory_dir()));

  ASSERT_TRUE(write_memory_file("new"));
  ASSERT_TRUE(write_memory_file("newer"));
  EXPECT_EQ(read_file(memory_file_path()), "newer");
  ASSERT_TRUE(append_daily_memory_file("today"));
  EXPECT_EQ(*read_today_memory_file(), "today");
}

}  // namespace
}  // namespace vorl::core::config
