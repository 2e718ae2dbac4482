// The event fan-out: ordering, late subscribers, released and full
// subscribers, independent copies and stream ids.
#include "agent/event_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "llm/providers/log_capture_for_tests.hpp"

namespace vorl::agent {
namespace {

using llm::providers::test::LogCapture;

// Drives EventStream through its public handles and reads the log to see which subscribers were
// dropped and why. The events made here differ only in their text, so comparing a received event
// checks both its content and its place in the order. Apart from the slow-subscriber test,
// everything runs on one thread, so a push has finished before the next read starts.
AgentEvent chunk(std::string delta) { return AgentEvent::ToolCallChunk{"c", std::move(delta)}; }

TEST(EventStream, DeliversOnlyLaterEventsInOrder) {
  EventStream stream;
  // Nobody is subscribed yet, and the stream keeps no backlog for those who come later.
  stream.push(chunk("early"));
  EventSubscription subscription = stream.subscribe();
  stream.push(chunk("a"));
  stream.push(chunk("b"));
  EXPECT_EQ(subscription.recv(), chunk("a"));
  EXPECT_EQ(subscription.recv(), chunk("b"));
  // The stream is still alive, so a plain recv would block here; the timeout makes the absence of
  // a third event testable.
  EXPECT_EQ(subscription.recv_for(std::chrono::milliseconds(10)).error(),
            base::RecvError::TimedOut);
}

TEST(EventStream, AReleasedSubscriberIsDroppedWithWarnings) {
  EventStream stream;
  LogCapture capture("vorl_ai_agent");
  auto kept = stream.subscribe();
  { auto gone = stream.subscribe(); }
  // Subscriber 1 was released at the end of the inner scope. This push finds its channel closed
  // and drops it, so the second push has one subscriber left and no cause to warn.
  stream.push(chunk("a"));
  stream.push(chunk("b"));
  EXPECT_EQ(kept.recv(), chunk("a"));
  EXPECT_EQ(kept.recv(), chunk("b"));
  const std::string id = std::to_string(stream.id());
  int try_send_warnings = 0;
  for (const auto& line : capture.lines()) {
    if (line.find("try_send failed") != std::string::npos) ++try_send_warnings;
  }
  EXPECT_EQ(try_send_warnings, 1);
  EXPECT_TRUE(
      capture.contains("[EventStream#" + id +
                       "] try_send failed for subscriber[1], is_closed=true, error=Closed(..)"));
  EXPECT_TRUE(capture.contains("[EventStream#" + id +
                               "] subscribers changed: 2 -> 1, failed_index=Some(1)"));
  EXPECT_TRUE(capture.contains("[EventStream#" + id + "] broadcast to 1 subscribers"));
}

TEST(EventStream, ASlowSubscriberIsDroppedAndTheOthersGetEverything) {
  EventStream stream;
  LogCapture capture("vorl_ai_agent", spdlog::level::warn);
  auto slow = stream.subscribe();
  auto reader = stream.subscribe();
  std::vector<AgentEvent> read;
  // Lets the pushing thread follow progress without touching `read`, which belongs to the reading
  // thread until the join.
  std::atomic<std::size_t> read_count{0};
  std::jthread reading([&] {
    while (auto event = reader.recv()) {
      read.push_back(std::move(*event));
      ++read_count;
    }
  });
  // 4096 + 10 = 4106 pushes. The slow channel fills with the first 4096, the push with i = 4096
  // drops it, and the remaining ones go to the reader alone.
  const std::size_t total = kEventStreamCapacity + 10;
  for (std::size_t i = 0; i < total; ++i) {
    // Keeps the reader within its capacity however loaded the machine is;
    // the slow one never reads.
    while (i - read_count >= kEventStreamCapacity / 2) std::this_thread::yield();
    stream.push(chunk(std::to_string(i)));
  }
  EXPECT_TRUE(
      capture.contains("try_send failed for subscriber[0], is_closed=false, error=Full(..)"));
  std::size_t drained = 0;
  while (slow.recv()) ++drained;
  // Dropping closes the channel but keeps its contents, so exactly the capacity comes out before
  // Closed ends the loop.
  EXPECT_EQ(drained, kEventStreamCapacity);
  { EventStream released = std::move(stream); }
  // The block above destroyed the last handle, which ends the reader's loop; joining any earlier
  // would wait forever.
  reading.join();
  ASSERT_EQ(read.size(), total);
  EXPECT_EQ(read.back(), chunk(std::to_string(total - 1)));
}

TEST(EventStream, TwoFailuresInOnePushReportTheHigherIndex) {
  EventStream stream;
  LogCapture capture("vorl_ai_agent", spdlog::level::warn);
  // The unique_ptr lets the test release this subscriber at a chosen moment.
  auto a = std::make_unique<EventSubscription>(stream.subscribe());
  auto b = stream.subscribe();
  auto c = std::make_unique<EventSubscription>(stream.subscribe());
  a.reset();
  c.reset();
  stream.push(chunk("x"));
  // Indexes 0 and 2 both fail in the one push, and the later one is what gets logged.
  EXPECT_TRUE(capture.contains("subscribers changed: 3 -> 1, failed_index=Some(2)"));
  EXPECT_EQ(b.recv(), chunk("x"));
}

TEST(EventStream, ReleasingTheLastHandleEndsEverySubscription) {
  auto stream = std::make_unique<EventStream>();
  auto subscription = stream->subscribe();
  stream->push(chunk("a"));
  stream.reset();
  EXPECT_EQ(subscription.recv(), chunk("a"));
  EXPECT_EQ(subscription.recv().error(), base::RecvError::Closed);
}

TEST(EventStream, StreamsMadeInARowHaveConsecutiveIds) {
  EventStream first;
  EventStream second;
  // Holds only while no other thread creates a stream between these two.
  EXPECT_EQ(second.id(), first.id() + 1);
  EventStream copy = first;
  EXPECT_EQ(copy.id(), first.id());
}

}  // namespace
}  // namespace vorl::agent
