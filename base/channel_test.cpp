/*
 * Drives the channel first from one thread, where order and status codes are exact, then from
 * several, where only totals and wake-ups can be checked. Tests with a blocked receiver start it,
 * pause briefly and then close or cancel from another thread. The stress test relies on an order
 * of its own: senders finish, the channel closes, receivers drain what is left and stop.
 */
#include "base/channel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using vorl::base::CancelToken;
using vorl::base::Channel;
using vorl::base::RecvError;
using vorl::base::SendStatus;
using namespace std::chrono_literals;

TEST(Channel, TrySendReportsFullAndClosedWithoutBlocking) {
  Channel<int> channel(2);
  EXPECT_EQ(channel.try_send(1), SendStatus::Sent);
  EXPECT_EQ(channel.try_send(2), SendStatus::Sent);
  // Capacity is 2 and 1 and 2 are queued, so 3 is dropped. Taking 1 makes room for 4, which is why
  // 2 and 4 come out after the close.
  EXPECT_EQ(channel.try_send(3), SendStatus::Full);
  EXPECT_EQ(channel.recv().value(), 1);
  EXPECT_EQ(channel.try_send(4), SendStatus::Sent);
  channel.close();
  EXPECT_EQ(channel.try_send(5), SendStatus::Closed);
  // Items queued before the close are still delivered, in order.
  EXPECT_EQ(channel.recv().value(), 2);
  EXPECT_EQ(channel.recv().value(), 4);
  EXPECT_EQ(channel.recv().error(), RecvError::Closed);
}

TEST(Channel, RecvForTimesOut) {
  Channel<int> channel(1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel.recv_for(50ms).error(), RecvError::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(Channel, QueuedItemWinsOverCancellation) {
  Channel<int> channel(1);
  CancelToken cancel;
  cancel.cancel();
  ASSERT_EQ(channel.try_send(7), SendStatus::Sent);
  EXPECT_EQ(channel.recv(cancel).value(), 7);
  // The first recv emptied the queue, so the same cancelled token now decides the result.
  EXPECT_EQ(channel.recv(cancel).error(), RecvError::Cancelled);
}

// Each case blocks a receiver, then wakes it from another thread.
TEST(Channel, BlockedReceiverWakes) {
  enum class Wake { Close, Cancel, CancelParent };
  struct Case {
    const char* name;
    Wake wake;
    RecvError expected;
  };
  const Case cases[] = {
      {"close", Wake::Close, RecvError::Closed},
      {"cancel", Wake::Cancel, RecvError::Cancelled},
      {"cancel the parent token", Wake::CancelParent, RecvError::Cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Channel<int> channel(1);
    CancelToken parent;
    // Outside CancelParent this is a copy of `parent`, so the single parent.cancel() below serves
    // both cancel cases.
    CancelToken token = c.wake == Wake::CancelParent ? parent.child() : parent;
    std::thread waker([&] {
      std::this_thread::sleep_for(20ms);
      if (c.wake == Wake::Close) {
        channel.close();
      } else {
        parent.cancel();
      }
    });
    auto start = std::chrono::steady_clock::now();
    // The 10s limit makes a missed wake-up fail as TimedOut instead of hanging the test.
    auto got = channel.recv_for(10s, token);
    // Join before the ASSERT: a failed ASSERT returns at once, and destroying a thread that is
    // still joinable ends the process.
    waker.join();
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.expected);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
}

TEST(Channel, CloseWakesEveryReceiver) {
  Channel<int> channel(1);
  std::atomic<int> closed{0};
  std::vector<std::thread> receivers;
  for (int i = 0; i < 4; ++i) {
    receivers.emplace_back([&] {
      if (channel.recv().error() == RecvError::Closed) ++closed;
    });
  }
  std::this_thread::sleep_for(20ms);
  channel.close();
  for (auto& r : receivers) r.join();
  EXPECT_EQ(closed.load(), 4);
}

TEST(Channel, ManySendersManyReceiversLoseAndDuplicateNothing) {
  constexpr int kSenders = 8;
  constexpr int kPerSender = 5000;
  Channel<int> channel(16);
  // One vector per receiver, so they need no lock; the outer size is fixed first because the
  // threads hold references into it.
  std::vector<std::vector<int>> received(3);
  std::vector<std::thread> receivers;
  for (auto& into : received) {
    receivers.emplace_back([&channel, &into] {
      while (auto item = channel.recv()) into.push_back(*item);
    });
  }
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&channel, s] {
      for (int i = 0; i < kPerSender; ++i) {
        // Full is expected under load: retry until the item is taken.
        while (channel.try_send(s * kPerSender + i) == SendStatus::Full) std::this_thread::yield();
      }
    });
  }
  for (auto& s : senders) s.join();
  // Closing earlier would make try_send return Closed, which ends the retry loop and loses that
  // item.
  channel.close();
  for (auto& r : receivers) r.join();

  std::vector<int> all;
  for (const auto& part : received) all.insert(all.end(), part.begin(), part.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kSenders * kPerSender));
  // The values s * 5000 + i cover 0 to 39999 once each, so after sorting each one equals its
  // index; a lost or doubled item shifts the rest.
  for (int i = 0; i < kSenders * kPerSender; ++i) ASSERT_EQ(all[i], i);
}
