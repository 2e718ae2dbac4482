// The growing pool behind TaskRunner.
#include "base/task_runner.hpp"

#include <exception>
#include <system_error>

#include "base/log.hpp"

namespace vorl::base {

namespace {

constexpr std::string_view kTarget = "vorl_base::task_runner";

void run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    log::get(kTarget)->error("Task failed: {}", e.what());
  } catch (...) {
    log::get(kTarget)->error("Task failed with an unknown exception");
  }
}

}  // namespace

TaskRunner::TaskRunner(std::chrono::milliseconds idle_timeout) : idle_timeout_(idle_timeout) {}

TaskRunner::~TaskRunner() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // A task still running may spawn more, which may start workers: repeat until none is left.
  for (;;) {
    std::list<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.splice(threads.end(), workers_);
    }
    if (threads.empty()) break;
    for (std::thread& thread : threads) thread.join();
  }
}

void TaskRunner::spawn(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(task));
  if (queue_.size() <= waiting_) {
    lock.unlock();
    wake_.notify_one();
    return;
  }
  start_worker();
}

void TaskRunner::start_worker() {
  // Called with mutex_ held.
  try {
    workers_.emplace_front();
    workers_.front() = std::thread(&TaskRunner::work, this, workers_.begin());
  } catch (const std::system_error& e) {
    workers_.pop_front();
    // The task stays queued for the next free worker.
    log::get(kTarget)->error("Could not start a worker thread: {}", e.what());
  }
}

void TaskRunner::work(std::list<std::thread>::iterator self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
      lock.unlock();
      run_guarded(task);
      task = nullptr;  // captured state is released outside the lock
      lock.lock();
      --running_;
      if (running_ == 0 && queue_.empty()) idle_.notify_all();
      continue;
    }
    if (stopping_) break;
    ++waiting_;
    bool woken =
        wake_.wait_for(lock, idle_timeout_, [this] { return stopping_ || !queue_.empty(); });
    --waiting_;
    if (!woken) break;  // idle too long: retire
  }
  // During shutdown the destructor may already hold our thread and joins it.
  // Otherwise a retiring worker lets go of itself, so that nothing is left to
  // join whether another task ever comes or not (the program's pool lives as
  // long as the process): once the lock is released it touches the pool no
  // more.
  if (!stopping_) {
    self->detach();
    workers_.erase(self);
  }
}

void TaskRunner::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0 && queue_.empty(); });
}

bool TaskRunner::idle() const {
  std::lock_guard lock(mutex_);
  return running_ == 0 && queue_.empty();
}

std::size_t TaskRunner::worker_count() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

}  // namespace vorl::base
