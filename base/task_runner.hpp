// A thread pool for command bodies and background steps that may block for a
// long time: a task never waits behind a blocked one, because the pool starts a
// new worker whenever none is idle; workers idle for a while retire.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace vorl::base {

// Thread-safe. A task's exception is logged and swallowed. The destructor runs
// the tasks already spawned to their end and joins every worker.
class TaskRunner {
 public:
  explicit TaskRunner(std::chrono::milliseconds idle_timeout = std::chrono::seconds(30));
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  void spawn(std::function<void()> task);

  // Blocks until no task is queued or running (for tests and orderly shutdown).
  void wait_idle();
  // No task queued or running now: for a thread that must keep its own loop
  // turning while it waits, since a task may be waiting on that loop.
  [[nodiscard]] bool idle() const;

  [[nodiscard]] std::size_t worker_count() const;

 private:
  void work(std::list<std::thread>::iterator self);
  void start_worker();

  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::list<std::thread> workers_;
  std::size_t waiting_ = 0;         // workers blocked waiting for a task
  std::size_t running_ = 0;         // tasks being run
  bool stopping_ = false;
};

}  // namespace vorl::base
