// The random-moment kill loop tells a loop whose kills cut writes short from
// one whose kills never came during a write, which shows nothing.
#include "testing/kill_loop.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "testing/temp_dir.hpp"

namespace vorl::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

TEST(KillLoop, FailsWhenNoKillLandsInTheMiddleOfAWrite) {
  TempDir dir;
  const fs::path part = dir.path() / "file.part";
  const fs::path whole = dir.path() / "file";
  // A write that spends its time with its part file standing, and work that
  // writes nothing at all.
  const auto write = [&] {
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    std::this_thread::sleep_for(milliseconds(2));
    ::close(fd);
    (void)std::rename(part.c_str(), whole.c_str());
  };
  const auto idle = [] { std::this_thread::sleep_for(milliseconds(2)); };
  const auto part_left = [&] {
    const bool left = fs::exists(part);
    fs::remove(part);
    return left;
  };
  const struct {
    const char* name;
    std::function<void()> work;
    bool passes;
  } cases[] = {
      {"kills during the writes", write, true},
      {"no write to land in", idle, false},
  };
  for (const auto& c : cases) {
    const auto killed = kill_at_random_moments(20, milliseconds(6), c.work, part_left);
    EXPECT_EQ(killed.has_value(), c.passes) << c.name;
    if (!c.passes && !killed) {
      EXPECT_EQ(killed.error(), "none of the 20 kills landed in the middle of a write") << c.name;
    }
  }
}

}  // namespace
}  // namespace vorl::testing
