// The pseudo-terminal with real programs: chunking, size, Ctrl+C, queued
// input to a program that never reads, start failures, and an end that does
// not wait for a job holding the terminal open.
#include "app/terminal/pty_process.hpp"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace vorl::app::terminal {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

PtyCommand sh(std::string script) {
  PtyCommand command;
  command.program = "/bin/sh";
  command.args = {"-c", std::move(script)};
  for (char** entry = environ; *entry != nullptr; ++entry) command.environment.emplace_back(*entry);
  return command;
}

std::unique_ptr<PtyProcess> spawn(PtyCommand command) {
  auto pty = PtyProcess::spawn(command, nullptr);
  EXPECT_TRUE(pty) << pty.error();
  return pty ? std::move(*pty) : nullptr;
}

struct Read {
  std::string text;
  std::size_t largest_chunk = 0;
  bool ended = false;
};

// Everything until reading ends or `until` is found, within a generous limit.
Read read_all(PtyProcess& pty, std::string_view until = {}, std::chrono::seconds limit = 30s) {
  Read read;
  const auto give_up = Clock::now() + limit;
  while (Clock::now() < give_up) {
    auto chunk = pty.read(100ms);
    if (!chunk) {
      EXPECT_EQ(chunk.error(), "PTY reader disconnected");
      read.ended = true;
      break;
    }
    read.largest_chunk = std::max(read.largest_chunk, chunk->size());
    read.text += *chunk;
    if (!until.empty() && read.text.find(until) != std::string::npos) break;
  }
  return read;
}

TEST(PtyProcess, LargeOutputArrivesWholeInBoundedChunks) {
  auto pty = spawn(sh("head -c 100000 /dev/zero | tr '\\0' a"));
  ASSERT_TRUE(pty);
  const Read read = read_all(*pty);
  EXPECT_TRUE(read.ended);
  EXPECT_EQ(read.text, std::string(100000, 'a'));
  EXPECT_LE(read.largest_chunk, kPtyChunkBytes);
  // Reading has ended: every later read says so at once.
  EXPECT_EQ(pty->read(5s).error(), "PTY reader disconnected");
}

TEST(PtyProcess, StartsAt25By80AndTakesANewSize) {
  auto pty = spawn(sh("stty size; read line; stty size"));
  ASSERT_TRUE(pty);
  EXPECT_NE(read_all(*pty, "25 80").text.find("25 80"), std::string::npos);
  ASSERT_TRUE(pty->resize(30, 120));
  ASSERT_TRUE(pty->write("\n"));
  EXPECT_NE(read_all(*pty, "30 120").text.find("30 120"), std::string::npos);
}

TEST(PtyProcess, InterruptWritesTheOneByteCtrlC) {
  // Raw mode: the byte reaches the program instead of raising SIGINT.
  auto pty = spawn(sh("stty raw -echo; echo ready; od -An -tx1 -N1"));
  ASSERT_TRUE(pty);
  ASSERT_NE(read_all(*pty, "ready").text.find("ready"), std::string::npos);
  ASSERT_TRUE(pty->interrupt());
  EXPECT_NE(read_all(*pty).text.find(" 03"), std::string::npos);
}

TEST(PtyProcess, InputToAProgramThatNeverReadsDoesNotBlock) {
  auto pty = spawn(sh("exec sleep 100"));
  ASSERT_TRUE(pty);
  const auto start = Clock::now();
  ASSERT_TRUE(pty->write(std::string(10 * 1024 * 1024, 'x')));
  ASSERT_TRUE(pty->interrupt());  // goes ahead of the queued bytes
  // A blocked write would wait for the 100 s sleep; the margin is for a loaded machine.
  EXPECT_LT(Clock::now() - start, 10s);
  // SIGINT ended the program although the 10 MB are still queued.
  EXPECT_TRUE(read_all(*pty).ended);
}

TEST(PtyProcess, KillAndExitAreSeenAtOnce) {
  auto pty = spawn(sh("exec sleep 100"));
  ASSERT_TRUE(pty);
  EXPECT_TRUE(pty->is_alive());
  pty->kill();
  EXPECT_FALSE(pty->is_alive());
  pty->kill();  // again: nothing left to do

  auto done = spawn(sh("exit 0"));
  ASSERT_TRUE(done);
  EXPECT_TRUE(read_all(*done).ended);
  const auto give_up = Clock::now() + 30s;
  while (done->is_alive() && Clock::now() < give_up) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(done->is_alive());
  EXPECT_EQ(done->write("late").error(), "Input/output error");
}

TEST(PtyProcess, StartFailuresAreTheSystemsText) {
  PtyCommand missing = sh("true");
  missing.program = "/nonexistent/program";
  EXPECT_EQ(PtyProcess::spawn(missing, nullptr).error(), "No such file or directory");
  PtyCommand nowhere = sh("true");
  nowhere.cwd = "/nonexistent/folder";
  EXPECT_EQ(PtyProcess::spawn(nowhere, nullptr).error(), "No such file or directory");
}

TEST(PtyProcess, ReleaseDoesNotWaitForAJobThatKeepsTheTerminalOpen) {
  // The job ignores the hang-up and keeps the terminal as its descriptors.
  auto pty = spawn(sh("(trap '' HUP; exec sleep 1000) & echo job=$!; exec sleep 1000"));
  ASSERT_TRUE(pty);
  const std::string text = read_all(*pty, "\n").text;
  const pid_t job = std::stoi(text.substr(text.find("job=") + 4));
  const pid_t shell = pty->pid();

  const auto start = Clock::now();
  pty.reset();
  EXPECT_LT(Clock::now() - start, 50ms);
  const auto give_up = Clock::now() + 1s;
  while (::kill(shell, 0) == 0 && Clock::now() < give_up) std::this_thread::sleep_for(5ms);
  EXPECT_NE(::kill(shell, 0), 0) << "the shell was not reaped";
  EXPECT_EQ(::kill(job, 0), 0) << "the job that ignores hang-ups is left alone";
  ::kill(job, SIGKILL);
}

}  // namespace
}  // namespace vorl::app::terminal
