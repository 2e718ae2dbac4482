// Ingests killed at random moments: what stays in raw is each source file
// whole, or nothing of it, and the listing and the statistics see no more.
#include "core/wiki/ingest.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/writer_temps.hpp"
#include "core/wiki/entry_lists.hpp"
#include "core/wiki/stats.hpp"
#include "core/wiki/wiki_test_support.hpp"
#include "testing/kill_loop.hpp"

namespace vorl::core::wiki {
namespace {

namespace fs = std::filesystem;

// Bytes that differ from offset to offset, so a copy cut short or shifted never passes.
std::string patterned(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : out) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return out;
}

class IngestKilledTest : public test_support::WikiTest {
 protected:
  // Each file below raw that is no write's temporary, by its path inside the
  // copy (the stamped name dropped), must equal the source's file there.
  void expect_whole_copies_only(const fs::path& source) {
    const bool folder = fs::is_directory(source);
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "raw")) {
      if (!entry.is_regular_file() || base::is_writer_temp_name(entry.path().filename().string())) {
        continue;
      }
      const fs::path rel = entry.path().lexically_relative(root_ / "raw");
      const fs::path inside = rel.lexically_relative(*rel.begin());
      const fs::path original = folder ? source / inside : source;
      ASSERT_TRUE(vorl::testing::read_file(entry.path()) == vorl::testing::read_file(original))
          << rel << " is not its source whole";
    }
    auto listed = list_raw_files(root_);
    ASSERT_TRUE(listed);
    auto stats = count_wiki(root_);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->raw_files, listed->size());
    for (const RawFileInfo& file : *listed) {
      ASSERT_FALSE(folder) << "a folder copy lists no file directly in raw: " << file.name;
      EXPECT_TRUE(vorl::testing::read_file(file.path) == vorl::testing::read_file(source))
          << file.name << " is listed but not its source whole";
    }
  }

  // Whether the kill came while a file was being written: a temporary
  // stands below raw (a write cut short leaves one, a finished copy none).
  bool cut_short() const {
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "raw")) {
      if (base::is_writer_temp_name(entry.path().filename().string())) return true;
    }
    return false;
  }

  vorl::testing::TempDir sources_;
};

TEST_F(IngestKilledTest, EveryFileInRawIsItsSourceWholeOrAbsent) {
  const fs::path file = sources_.write("notes.bin", patterned(4 << 20, 1));
  const fs::path folder = sources_.path() / "folder";
  for (int i = 0; i < 12; ++i) {
    (void)sources_.write("folder/" + std::string(i % 3 == 0 ? "sub/" : "") + "f" + std::to_string(i),
                         patterned(std::size_t{256} << 10, 10 + i));
  }
  for (const fs::path& source : {file, folder}) {
    SCOPED_TRACE(source.filename().string());
    const auto killed = vorl::testing::kill_at_random_moments(
        25, std::chrono::milliseconds(30), [&] { (void)ingest_into_raw(root_, source); },
        [&] {
          expect_whole_copies_only(source);
          const bool mid_write = cut_short();
          fs::remove_all(root_ / "raw");
          fs::create_directories(root_ / "raw");
          return mid_write;
        });
    EXPECT_TRUE(killed) << killed.error();
  }
}

}  // namespace
}  // namespace vorl::core::wiki
