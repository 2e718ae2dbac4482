// The dispatcher: exact name matching, argument failures that keep the body
// from running, calls that overlap, and answers that settle exactly once.
#include "app/commands/dispatcher.hpp"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands/args.hpp"
#include "app/commands/command_harness_for_tests.hpp"
#include "app/commands/command_list.hpp"
#include "base/task_runner.hpp"

namespace vorl::app::commands {
namespace {

using nlohmann::json;

// Runs dispatchers on real worker threads and checks what reaches each call's Responder. The usual
// path is the fixture's `call`: it wraps a promise in a Responder, dispatches, and blocks until
// the worker settles the call. Tests that care about timing build their CommandCalls by hand and
// steer them with promises, or collect the spawned tasks and start them on threads of their own.
// Command bodies and responders capture test locals by reference, so those tests must wait for the
// answers before the locals go out of scope.
class DispatcherTest : public ::testing::Test {
 protected:
  // Dispatches a call and waits for its answer; nullopt when not handled.
  std::optional<CommandReply> call(const Dispatcher& dispatcher, std::string name, json args = json::object()) {
    // A promise is move-only; sharing it gives the callback a copyable capture and keeps the
    // promise alive until the worker has answered.
    auto answer = std::make_shared<std::promise<CommandReply>>();
    auto future = answer->get_future();
    CommandCall c{std::move(name), std::move(args), AppHandle(),
                  Responder([answer](CommandReply r) { answer->set_value(std::move(r)); })};
    // An unhandled call is left untouched, so its Responder is dropped here unsettled and answers
    // the promise itself; nobody reads that answer.
    if (!dispatcher.dispatch_command(c)) return std::nullopt;
    return future.get();
  }

  // Declared before `spawn_`, which reaches it through `this`, and so destroyed after it.
  base::TaskRunner runner_;
  Dispatcher::Spawn spawn_ = [this](std::function<void()> task) { runner_.spawn(std::move(task)); };
};

// Each near miss differs from "initialize" in one way: case, a trailing space, a missing letter,
// or nothing at all.
TEST_F(DispatcherTest, NamesMatchWholeAndExactly) {
  Dispatcher dispatcher({{"initialize", [](const CommandInput&) -> CommandResult { return json("ran"); }}}, spawn_);
  for (const char* name : {"Initialize", "initialize ", "initializ", ""}) {
    EXPECT_FALSE(call(dispatcher, name)) << name;
    // The name goes in unquoted, so the empty one gives "Command  not found" with two spaces.
    EXPECT_EQ(command_not_found(name), std::string("Command ") + name + " not found");
  }
  EXPECT_EQ(call(dispatcher, "initialize"), CommandReply(json("ran")));
}

TEST_F(DispatcherTest, BadArgumentsSettleTheCallWithoutRunningTheBody) {
  // Atomic because the body counts on a worker while the test reads on its own thread.
  std::atomic<int> ran = 0;
  Dispatcher dispatcher({{"set_ui_theme", [&](const CommandInput& in) -> CommandResult {
                           auto theme = read_text(in, "theme");
                           // Returning before the count is what lets `ran` tell a refused call
                           // from one that got its argument.
                           if (!theme) return std::unexpected(theme.error());
                           ++ran;
                           return json(*theme);
                         }}},
                        spawn_);
  EXPECT_EQ(call(dispatcher, "set_ui_theme")->error(),
            "invalid args `theme` for command `set_ui_theme`: command set_ui_theme missing required key theme");
  EXPECT_EQ(call(dispatcher, "set_ui_theme", {{"theme", 5}})->error(),
            "invalid args `theme` for command `set_ui_theme`: invalid type: integer `5`, expected a string");
  // Both calls above have answered by now, so a count of 0 means neither got past its argument.
  EXPECT_EQ(ran, 0);
  // A key the body does not ask for, here "app", does no harm.
  EXPECT_EQ(call(dispatcher, "set_ui_theme", {{"theme", "dark"}, {"app", 1}}), CommandReply(json("dark")));
}

// The slow body is released only once the fast answer is in, so a dispatcher that ran its calls
// one after another would hang here rather than fail an expectation.
TEST_F(DispatcherTest, ASlowCallDoesNotHoldUpAFastOne) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::mutex mutex;
  std::vector<std::string> order;
  // Called from the responders, which run on worker threads, hence the lock.
  auto record = [&](std::string name) {
    std::lock_guard lock(mutex);
    order.push_back(std::move(name));
  };
  Dispatcher dispatcher({{"slow", [&](const CommandInput&) -> CommandResult {
                            released.wait();
                            return json("slow");
                          }},
                         {"fast", [](const CommandInput&) -> CommandResult { return json("fast"); }}},
                        spawn_);
  std::promise<void> slow_done, fast_done;
  CommandCall slow{"slow", json::object(), AppHandle(), Responder([&](CommandReply) {
                     record("slow");
                     // Set after the name is recorded: a test thread that wakes from the wait then
                     // sees the entry, and can read `order` without the lock.
                     slow_done.set_value();
                   })};
  CommandCall fast{"fast", json::object(), AppHandle(), Responder([&](CommandReply) {
                     record("fast");
                     fast_done.set_value();
                   })};
  ASSERT_TRUE(dispatcher.dispatch_command(slow));
  ASSERT_TRUE(dispatcher.dispatch_command(fast));
  fast_done.get_future().wait();
  release.set_value();
  slow_done.get_future().wait();
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
}

// The calls of an ordered command take their turn in the order they arrived,
// whichever of their tasks runs first; after the turn, their bodies overlap.
TEST_F(DispatcherTest, AnOrderedCommandsCallsTakeTheirTurnsInTheOrderTheyArrived) {
  // Holds the spawned tasks unrun, so all three calls have their turn numbers before any body
  // starts.
  std::vector<std::function<void()>> tasks;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> order;
  int settled = 0;
  // Waits until `count` calls have recorded their number; false after 30 seconds, so a stuck turn
  // fails the test instead of hanging it.
  const auto past_turn = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return order.size() >= count; });
  };
  CommandEntry send{"send", [&](const CommandInput& in) -> CommandResult {
                      // The dispatcher passes a turn only to commands marked ordered; for others
                      // the pointer is null.
                      if (in.turn == nullptr) return std::unexpected(std::string("no turn"));
                      in.turn->take();
                      {
                        // The lock lives only in this block, because `past_turn` takes the same
                        // mutex further down.
                        std::lock_guard lock(mutex);
                        order.push_back(in.args.at("n").get<int>());
                      }
                      changed.notify_all();
                      // Handed on before the wait. If call 1 kept its turn until its body
                      // returned, it would wait for three entries while calls 2 and 3 waited for
                      // it, time out, and answer "held up".
                      in.turn->hand_on();
                      // Every call passes its turn while the others still run.
                      return past_turn(3) ? CommandResult(json(true)) : std::unexpected(std::string("held up"));
                    }};
  // Must be set before the Dispatcher is built, since its constructor reads the flag to decide
  // whether the command gets a CallTurns.
  send.ordered = true;
  Dispatcher dispatcher({std::move(send)}, [&](std::function<void()> task) { tasks.push_back(std::move(task)); });
  std::vector<CommandReply> answers;
  for (int n = 1; n <= 3; ++n) {
    CommandCall c{"send", json{{"n", n}}, AppHandle(), Responder([&](CommandReply r) {
                    std::lock_guard lock(mutex);
                    answers.push_back(std::move(r));
                    ++settled;
                  })};
    ASSERT_TRUE(dispatcher.dispatch_command(c));
  }
  {
    std::vector<std::jthread> threads;
    // Started last to first, so the task of n = 3 gets its thread before that of n = 1; the order
    // 1, 2, 3 must then come from the turns, not from the start order. The jthreads join at the
    // end of the block, after which the results are read without the lock.
    for (auto task = tasks.rbegin(); task != tasks.rend(); ++task) threads.emplace_back(*task);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(settled, 3);
  for (const CommandReply& answer : answers) EXPECT_EQ(answer, CommandReply(json(true)));
}

// Covers the three ways a call could be lost or answered twice: a Responder dropped unsettled, one
// settled twice, and a body that throws.
TEST_F(DispatcherTest, EveryCallSettlesExactlyOnce) {
  std::vector<CommandReply> answers;
  {
    Responder dropped([&](CommandReply r) { answers.push_back(std::move(r)); });
  }
  Responder settled([&](CommandReply r) { answers.push_back(std::move(r)); });
  // From here on only `moved` carries the duty to answer.
  Responder moved(std::move(settled));
  std::move(moved).settle(json(1));
  // The first settle wins; this one must add no answer.
  std::move(moved).settle(json(2));
  // One answer from the dropped Responder and one from the first settle.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].error(), Responder::kDroppedCall);
  EXPECT_EQ(answers[1], CommandReply(json(1)));

  // A body that throws still answers, with the exception's text.
  Dispatcher dispatcher({{"boom", [](const CommandInput&) -> CommandResult { throw std::runtime_error("boom"); }}},
                        spawn_);
  EXPECT_EQ(call(dispatcher, "boom")->error(), "boom");
}

TEST(CommandReplyTest, AJsonTextReachesTheCallerByteForByte) {
  // A JSON value sorts its keys and widens a 32-bit float; a record writer's text keeps both.
  vorl::testing::CommandHarness harness({
      {"text", [](const CommandInput&) -> CommandReply { return JsonText{R"({"b":1,"a":0.8})"}; }},
      {"value", [](const CommandInput&) -> CommandResult { return json{{"b", 1}, {"a", 0.8f}}; }},
  });
  EXPECT_EQ(vorl::testing::reply_text(harness.call("text")), R"({"b":1,"a":0.8})");
  EXPECT_EQ(vorl::testing::reply_text(harness.call("value")), R"({"a":0.800000011920929,"b":1})");
  // Once parsed, key order no longer matters, and the text's 0.8 is the double 0.8, not the
  // widened float.
  EXPECT_EQ(vorl::testing::reply_json(harness.call("text")), (json{{"a", 0.8}, {"b", 1}}));
  EXPECT_EQ(harness.call("other").error(), "Command other not found");
}

TEST_F(DispatcherTest, TheProgramTableHoldsOnlyCommandsWithBodies) {
  // The names are only looked up and nothing is dispatched, so listing a command such as quit_app
  // has no effect on the test.
  Dispatcher dispatcher(program_commands(), spawn_);
  for (const char* name :
       {"initialize", "get_status", "quit_app", "get_ui_language", "set_ui_language", "set_ui_theme",
        "send_gui_message", "stop_streaming", "set_model", "set_tool_mode"}) {
    EXPECT_TRUE(dispatcher.has(name)) << name;
  }
  EXPECT_FALSE(dispatcher.has("get_ui_theme"));
}

}  // namespace
}  // namespace vorl::app::commands
