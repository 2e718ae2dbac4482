// The dispatcher: exact name matching, argument failures that keep the body
// from running, calls that overlap, and answers that settle exactly once.
#include "app/commands/dispatcher.hpp"

#include <atomic>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "app/commands/args.hpp"
#include "app/commands/command_harness_for_tests.hpp"
#include "app/commands/command_list.hpp"
#include "base/task_runner.hpp"

namespace vorl::app::commands {
namespace {

using nlohmann::json;

class DispatcherTest : public ::testing::Test {
 protected:
  // Dispatches a call and waits for its answer; nullopt when not handled.
  std::optional<CommandReply> call(const Dispatcher& dispatcher, std::string name, json args = json::object()) {
    auto answer = std::make_shared<std::promise<CommandReply>>();
    auto future = answer->get_future();
    CommandCall c{std::move(name), std::move(args), AppHandle(),
                  Responder([answer](CommandReply r) { answer->set_value(std::move(r)); })};
    if (!dispatcher.dispatch_command(c)) return std::nullopt;
    return future.get();
  }

  base::TaskRunner runner_;
  Dispatcher::Spawn spawn_ = [this](std::function<void()> task) { runner_.spawn(std::move(task)); };
};

TEST_F(DispatcherTest, NamesMatchWholeAndExactly) {
  Dispatcher dispatcher({{"initialize", [](const CommandInput&) -> CommandResult { return json("ran"); }}}, spawn_);
  for (const char* name : {"Initialize", "initialize ", "initializ", ""}) {
    EXPECT_FALSE(call(dispatcher, name)) << name;
    EXPECT_EQ(command_not_found(name), std::string("Command ") + name + " not found");
  }
  EXPECT_EQ(call(dispatcher, "initialize"), CommandReply(json("ran")));
}

TEST_F(DispatcherTest, BadArgumentsSettleTheCallWithoutRunningTheBody) {
  std::atomic<int> ran = 0;
  Dispatcher dispatcher({{"set_ui_theme", [&](const CommandInput& in) -> CommandResult {
                           auto theme = read_text(in, "theme");
                           if (!theme) return std::unexpected(theme.error());
                           ++ran;
                           return json(*theme);
                         }}},
                        spawn_);
  EXPECT_EQ(call(dispatcher, "set_ui_theme")->error(),
            "invalid args `theme` for command `set_ui_theme`: command set_ui_theme missing required key theme");
  EXPECT_EQ(call(dispatcher, "set_ui_theme", {{"theme", 5}})->error(),
            "invalid args `theme` for command `set_ui_theme`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(call(dispatcher, "set_ui_theme", {{"theme", "dark"}, {"app", 1}}), CommandReply(json("dark")));
}

TEST_F(DispatcherTest, ASlowCallDoesNotHoldUpAFastOne) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::mutex mutex;
  std::vector<std::string> order;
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

TEST_F(DispatcherTest, EveryCallSettlesExactlyOnce) {
  std::vector<CommandReply> answers;
  {
    Responder dropped([&](CommandReply r) { answers.push_back(std::move(r)); });
  }
  Responder settled([&](CommandReply r) { answers.push_back(std::move(r)); });
  Responder moved(std::move(settled));
  std::move(moved).settle(json(1));
  std::move(moved).settle(json(2));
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
  EXPECT_EQ(vorl::testing::reply_json(harness.call("text")), (json{{"a", 0.8}, {"b", 1}}));
  EXPECT_EQ(harness.call("other").error(), "Command other not found");
}

TEST_F(DispatcherTest, TheProgramTableHoldsOnlyCommandsWithBodies) {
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
