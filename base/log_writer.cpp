// The log file's writer thread and its drop-when-full queue.
#include "base/log_writer.hpp"

#include <unistd.h>

#include <cerrno>

namespace vorl::base::log {

LogWriter::LogWriter(UniqueFd file, std::size_t capacity)
    : file_(std::move(file)), capacity_(capacity), thread_(&LogWriter::run, this) {}

LogWriter::~LogWriter() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so the thread cannot check its wait condition, miss the change and then
    // sleep through the notify.
    stopping_ = true;
  }
  ready_.notify_one();
  thread_.join();
}

bool LogWriter::push(std::string_view line) {
  {
    std::lock_guard lock(mutex_);
    // Lines being written still take up room: with capacity 100 and 30 in flight, the queue holds
    // at most 70.
    if (queue_.size() + in_flight_ >= capacity_ || stopping_) {
      ++dropped_;
      return false;
    }
    queue_.emplace_back(line);
    ++accepted_;
  }
  ready_.notify_one();
  return true;
}

void LogWriter::flush() {
  std::unique_lock lock(mutex_);
  // Both counters only grow, so lines pushed after this point do not lengthen the wait.
  std::uint64_t target = accepted_;
  written_.wait(lock, [&] { return done_ >= target; });
}

std::uint64_t LogWriter::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void LogWriter::run() {
  std::vector<std::string> batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    if (queue_.empty()) return;  // stopping, and everything is written
    // The queue gets the emptied batch vector and its storage back, and push can go on filling it
    // while the write runs unlocked.
    batch.swap(queue_);
    in_flight_ = batch.size();
    lock.unlock();
    write_batch(batch);
    lock.lock();
    in_flight_ = 0;
    // Counts lines whose write failed too; otherwise flush would wait forever on a broken file.
    done_ += batch.size();
    batch.clear();
    written_.notify_all();
  }
}

void LogWriter::write_batch(const std::vector<std::string>& batch) {
  std::string chunk;
  for (size_t i = 0; i < batch.size(); ++i) {
    chunk += batch[i];
    if (chunk.size() < 64 * 1024 && i + 1 < batch.size()) continue;
    std::string_view rest = chunk;
    while (!rest.empty()) {
      ssize_t n = ::write(file_.get(), rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // nowhere to report a failing log file: the lines are lost
      // A write may take only part of the chunk; the loop goes on with the remainder.
      rest.remove_prefix(static_cast<size_t>(n));
    }
    chunk.clear();
  }
}

}  // namespace vorl::base::log
