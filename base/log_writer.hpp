// The log file's writer: one thread that owns the file, fed through a bounded
// queue. A line that finds the queue full is dropped, so logging never waits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/files.hpp"

namespace vorl::base::log {

class LogWriter {
 public:
  static constexpr std::size_t kCapacity = 128'000;

  // `capacity` counts lines accepted and not yet written.
  explicit LogWriter(UniqueFd file, std::size_t capacity = kCapacity);
  // Writes what was accepted, then ends the thread.
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Queues one complete line (with its line feed). False when it was dropped.
  bool push(std::string_view line);

  // Waits until every line accepted before the call has been written.
  void flush();

  [[nodiscard]] std::uint64_t dropped() const;

 private:
  void run();
  void write_batch(const std::vector<std::string>& batch);

  UniqueFd file_;
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable written_;
  std::vector<std::string> queue_;
  std::size_t in_flight_ = 0;  // taken by the thread, not yet written
  std::uint64_t accepted_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t dropped_ = 0;
  bool stopping_ = false;
  std::thread thread_;  // last: starts after the members it uses
};

}  // namespace vorl::base::log
