/*
 * Runs real threads through the pool and checks what a caller can see of it: idleness, the worker
 * count and the effects of tasks. Tasks reach the test's locals by reference, so what they wrote
 * is read only after wait_idle or the destructor. Time limits on the blocking tasks and the
 * polling loops turn a stuck pool into a failed expectation.
 */
#include "base/task_runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using vorl::base::TaskRunner;
using namespace std::chrono_literals;

TEST(TaskRunner, BlockedTasksDoNotStarveNewOnes) {
  constexpr int kTasks = 24;
  TaskRunner runner;
  std::mutex mutex;
  std::condition_variable all_in;
  int started = 0;
  std::atomic<int> saw_everyone{0};
  for (int i = 0; i < kTasks; ++i) {
    // With fewer than 24 threads the first tasks would time out after 10 s and leave saw_everyone
    // below kTasks.
    runner.spawn([&] {
      std::unique_lock lock(mutex);
      ++started;
      all_in.notify_all();
      // Every task blocks until all of them run at once.
      if (all_in.wait_for(lock, 10s, [&] { return started == kTasks; })) ++saw_everyone;
    });
  }
  // The runner is declared first and so destroyed last; without this wait a task could still use
  // the mutex and counters after their end.
  runner.wait_idle();
  EXPECT_EQ(saw_everyone.load(), kTasks);
}

TEST(TaskRunner, IsIdleOnlyOnceEveryTaskHasEnded) {
  TaskRunner runner;
  EXPECT_TRUE(runner.idle());
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  runner.spawn([&] {
    std::unique_lock lock(mutex);
    opened.wait_for(lock, 30s, [&] { return open; });
  });
  EXPECT_FALSE(runner.idle()) << "a task still waits";
  {
    // Set under the mutex, so the change cannot fall between the task's check and its sleep and
    // lose the wake-up.
    std::lock_guard lock(mutex);
    open = true;
  }
  opened.notify_all();
  runner.wait_idle();
  EXPECT_TRUE(runner.idle());
}

TEST(TaskRunner, ThrowingTasksAreContained) {
  TaskRunner runner;
  std::atomic<bool> after{false};
  runner.spawn([] { throw std::runtime_error("boom"); });
  // An int is no std::exception, so a handler for that type alone would not contain it.
  runner.spawn([] { throw 42; });
  runner.wait_idle();
  runner.spawn([&] { after = true; });
  runner.wait_idle();
  EXPECT_TRUE(after.load());
}

TEST(TaskRunner, IdleWorkersRetireAndThePoolGrowsAgain) {
  TaskRunner runner(20ms);
  for (int i = 0; i < 3; ++i) runner.spawn([] { std::this_thread::sleep_for(10ms); });
  runner.wait_idle();
  auto deadline = std::chrono::steady_clock::now() + 5s;
  // wait_idle returns once the tasks end, but workers leave only after 20 ms without one, so the
  // count is polled.
  while (runner.worker_count() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(runner.worker_count(), 0u);

  std::atomic<bool> ran{false};
  runner.spawn([&] { ran = true; });
  runner.wait_idle();
  EXPECT_TRUE(ran.load());
}

// A pool that lives as long as the process, as the program's does, whose
// workers retired with no task after them: no thread is left unjoined at the
// end (the thread sanitizer reports one as a leak when the process exits).
TEST(TaskRunner, WorkersThatRetiredLeaveNoThreadToJoin) {
  static auto* runner = new TaskRunner(20ms);
  for (int i = 0; i < 3; ++i) runner->spawn([] { std::this_thread::sleep_for(10ms); });
  runner->wait_idle();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (runner->worker_count() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(runner->worker_count(), 0u);
}

TEST(TaskRunner, DestructorFinishesSpawnedTasksIncludingNestedOnes) {
  std::atomic<int> done{0};
  {
    TaskRunner runner;
    for (int i = 0; i < 4; ++i) {
      runner.spawn([&] {
        std::this_thread::sleep_for(20ms);
        ++done;
        // May be spawned while the destructor already waits, and must still run: 4 outer and 4
        // nested tasks make 8.
        runner.spawn([&] { ++done; });
      });
    }
  }
  EXPECT_EQ(done.load(), 8);
}
