/*
 * Checks the writer at its two extremes: an output that accepts nothing, and shutdown with lines
 * still queued. The first test hands over the write end of a full pipe, so the queue fills up, and
 * only a reader started later lets the lines through. The second writes to a real file and reads
 * it back after the writer is gone.
 */
#include "base/log_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "testing/temp_dir.hpp"

using vorl::base::UniqueFd;
using vorl::base::log::LogWriter;

namespace {

// A pipe whose buffer is already full, so the writer blocks on its first write.
struct StalledPipe {
  StalledPipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_end = UniqueFd(fds[0]);
    write_end = UniqueFd(fds[1]);
    ::fcntl(write_end.get(), F_SETFL, O_NONBLOCK);
    std::string block(4096, '#');
    // Non-blocking mode makes the write that finds no room fail, which ends the loop.
    while (::write(write_end.get(), block.data(), block.size()) > 0) {
    }
    ::fcntl(write_end.get(), F_SETFL, 0);
  }

  // Reads everything until the write end is closed, without the filler.
  std::string drain() {
    std::string all;
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(read_end.get(), buffer, sizeof buffer)) > 0) all.append(buffer, n);
    return all.substr(all.find_first_not_of('#'));
  }

  UniqueFd read_end;
  UniqueFd write_end;
};

}  // namespace

TEST(LogWriter, DropsNewLinesWhenFullWithoutWaiting) {
  constexpr int kCapacity = 100;
  StalledPipe pipe;
  auto writer = std::make_unique<LogWriter>(std::move(pipe.write_end), kCapacity);
  auto start = std::chrono::steady_clock::now();
  int accepted = 0;
  for (int i = 0; i < 3 * kCapacity; ++i) {
    if (writer->push("line " + std::to_string(i) + "\n")) ++accepted;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // Exact however far the thread got, since lines it has taken still count against the capacity.
  EXPECT_EQ(accepted, kCapacity);
  EXPECT_EQ(writer->dropped(), 2u * kCapacity);

  std::string written;
  // Must start before flush, which would otherwise wait forever on the full pipe.
  std::thread reader([&] { written = pipe.drain(); });
  writer->flush();
  EXPECT_TRUE(writer->push("room again\n"));
  writer.reset();  // closes the write end, which ends the reader
  reader.join();

  std::string expected;
  for (int i = 0; i < kCapacity; ++i) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(written, expected + "room again\n");
}

TEST(LogWriter, DestructorWritesEverythingAccepted) {
  vorl::testing::TempDir dir;
  auto path = dir.path() / "log";
  std::string expected;
  {
    LogWriter writer(UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT, 0600)));
    for (int i = 0; i < 1000; ++i) {
      std::string line = std::to_string(i) + "\n";
      // The default capacity is far above 1000, so no line may be dropped.
      ASSERT_TRUE(writer.push(line));
      expected += line;
    }
  }
  EXPECT_EQ(vorl::testing::read_file(path), expected);
}
