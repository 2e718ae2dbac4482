/*
 * Runs Locked and SharedLocked under real threads to show that guarded updates are not lost and
 * that a guard shuts others out for as long as it lives. Where blocking is tested, a second thread
 * sets a flag once it gets in. The guard must leave its scope before that thread is joined, or
 * both would wait forever.
 */
#include "base/locked.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using vorl::base::Locked;
using vorl::base::SharedLocked;

namespace {
struct Counter {
  int value = 0;
  std::string name;
};
}  // namespace

TEST(Locked, GuardSerialisesUpdates) {
  Locked<Counter> counter;
  std::vector<std::thread> threads;
  // Eight threads of 10000 increments must end at exactly 80000; any interleaved read and write
  // would lose some.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        auto g = counter.lock();
        int seen = g->value;  // a read-modify-write that races without the lock
        g->value = seen + 1;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter.lock()->value, 80000);
}

TEST(Locked, GuardHoldsTheLockUntilItDies) {
  Locked<Counter> counter(Counter{1, "a"});
  std::atomic<bool> other_got_in{false};
  std::thread other;
  {
    auto g = counter.lock();
    other = std::thread([&] {
      counter.lock()->value = 2;
      other_got_in = true;
    });
    // Gives the other thread time to reach the lock. If it starts late the flag is still false, so
    // slow scheduling cannot fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(other_got_in.load());
    EXPECT_EQ(g->value, 1);
  }
  other.join();
  EXPECT_EQ(counter.lock()->value, 2);
}

TEST(Locked, TryLockGivesTheGuardOnlyWhileNobodyHoldsTheLock) {
  Locked<Counter> counter;
  {
    auto held = counter.lock();
    // Empty until the thread has run, so comparing with false also proves that the attempt was
    // made.
    std::optional<bool> got;
    // From another thread: the mutex would not tell its own holder apart.
    std::thread([&] { got = counter.try_lock().has_value(); }).join();
    EXPECT_EQ(got, false);
  }
  auto guard = counter.try_lock();
  ASSERT_TRUE(guard);
  (*guard)->value = 3;
  std::optional<bool> got;
  std::thread([&] { got = counter.try_lock().has_value(); }).join();
  EXPECT_EQ(got, false) << "the guard keeps the lock while it lives";
  // The guard has to go first, because lock() below is called by the thread that holds the mutex.
  guard.reset();
  EXPECT_EQ(counter.lock()->value, 3);
}

TEST(SharedLocked, ReadersShareAndWritersExclude) {
  SharedLocked<Counter> counter;
  {
    auto r1 = counter.read();
    auto r2 = counter.read();  // would deadlock if readers excluded each other
    EXPECT_EQ(r1->value + r2->value, 0);
  }
  std::atomic<bool> reader_in{false};
  std::thread reader;
  {
    auto w = counter.write();
    reader = std::thread([&] {
      auto r = counter.read();
      reader_in = true;
      EXPECT_EQ(r->value, 5);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(reader_in.load());
    // Written while the reader is shut out, so the reader must find 5 once this guard dies.
    w->value = 5;
  }
  reader.join();
  EXPECT_TRUE(reader_in.load());
}
