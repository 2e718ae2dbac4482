// The agent object: its defaults, runs and their bookkeeping, one run at a
// time, abandoned runs kept apart, the queues and the default conversion.
#include "agent/agent.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <future>
#include <thread>

#include "agent/default_conversion.hpp"
#include "agent/scripted_provider_for_tests.hpp"
#include "llm/registry.hpp"

namespace vorl::agent {
namespace {

using llm::ContentBlock;
using llm::JsonValue;
using namespace vorl::testing;

// Exercises the Agent object around the loop: prompts run against a scripted provider while the
// test starts, aborts, clears or watches the same agent. Where a run must be in progress, its
// scripted reply calls a Gate tool, which holds the run until the test opens the gate. Outcomes
// are read from what the prompt call returned, from the state snapshot, and from events on a
// subscription made before the prompt. The last tests call the queue and conversion functions
// directly.
constexpr llm::Api kScriptedApi = llm::Api::GoogleGenerativeAi;

llm::Message message_of(llm::Role role, std::string text) {
  llm::Message message;
  message.role = role;
  message.content.emplace_back(ContentBlock::Text{std::move(text), std::nullopt});
  return message;
}

// A tool that holds its call until released, whatever the token says.
struct Gate {
  // Written by the test thread and polled by the tool on the run's side, so it must be atomic.
  std::atomic<bool> open{false};
  // The body points back to the gate, which must therefore outlive the run; tests declare the gate
  // before the agent. It ignores the token, so an aborted run stays inside its tool until the test
  // lets it out.
  FunctionTool::Body body() {
    return [this](const JsonValue&, const base::CancelToken&) {
      while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return text_result("passed");
    };
  }
};

class AgentTest : public ::testing::Test {
 protected:
  AgentTest() { llm::PROVIDER_REGISTRY().insert(kScriptedApi, provider_); }

  // Starts from the defaults but swaps the api for the scripted one, so prompts reach provider_
  // and not the public endpoint. The pause hook does not sleep.
  std::unique_ptr<Agent> make_agent(std::vector<AgentToolHandle> tools = {}) {
    AgentState state = default_agent_state();
    state.model.api = kScriptedApi;
    state.tools = std::move(tools);
    AgentHooks hooks;
    hooks.pause = make_hook<bool(std::chrono::milliseconds, const base::CancelToken&)>(
        [](std::chrono::milliseconds, const base::CancelToken& c) { return !c.is_cancelled(); });
    return std::make_unique<Agent>(std::move(state), std::move(hooks));
  }

  static std::vector<ScriptStep> text_reply(std::string text) {
    return {stream_start(), text_delta(std::move(text)), done()};
  }
  // The ToolUse stop makes the loop run the tool and call the model again, so another reply must
  // be queued unless the run is aborted.
  static std::vector<ScriptStep> call_reply(std::string id, std::string tool) {
    return concat({{stream_start()},
                   tool_call(std::move(id), std::move(tool), JsonValue::object(), 0),
                   {done(llm::StopReason::ToolUse)}});
  }

  std::shared_ptr<ScriptedProvider> provider_ = std::make_shared<ScriptedProvider>();
};

// Waits for the first event that `pred` accepts.
template <typename Pred>
bool wait_for(EventSubscription& subscription, Pred pred) {
  // The five seconds apply to each event, not to the whole wait. Events are consumed as they are
  // tested, so a later read of the same subscription starts after the accepted one.
  while (auto event = subscription.recv_for(std::chrono::seconds(5))) {
    if (pred(*event)) return true;
  }
  return false;
}

TEST_F(AgentTest, AFreshAgentHoldsTheDefaults) {
  const AgentState state = Agent(default_agent_state()).state_snapshot();
  EXPECT_EQ(state.system_prompt, "You are a helpful assistant.");
  EXPECT_EQ(state.model.id, "gpt-4o");
  EXPECT_EQ(state.model.api, llm::Api::OpenAiCompletions);
  EXPECT_EQ(state.thinking_level, llm::ThinkingLevel::Medium);
  EXPECT_TRUE(state.tools.empty());
  EXPECT_TRUE(state.messages.empty());
  EXPECT_FALSE(state.is_streaming);
  EXPECT_EQ(state.session_id, std::nullopt);
  EXPECT_EQ(make_agent()->build_loop_config().retry_config, (RetryConfig{8, 1000, 30000, 2.0}));
}

TEST_F(AgentTest, TheSessionIdReachesTheLoopConfig) {
  AgentState state = default_agent_state();
  state.session_id = "session-1";
  EXPECT_EQ(Agent(std::move(state)).build_loop_config().session_id, "session-1");
}

TEST_F(AgentTest, APromptRunsAndItsMessagesJoinTheConversation) {
  auto agent = make_agent();
  agent->replace_messages({user("earlier")});
  provider_->add(text_reply("Hello"));
  EventSubscription listener = agent->events().subscribe();
  auto result = agent->prompt_with_cancel(user("hi"));
  ASSERT_TRUE(result) << fmt_agent_error(result.error());
  // The result holds just this run's prompt and reply; the snapshot below has "earlier" in front
  // of them, making 3.
  ASSERT_EQ(result->size(), 2U);
  EXPECT_EQ(first_text((*result)[1]), "Hello");
  const AgentState state = agent->state_snapshot();
  ASSERT_EQ(state.messages.size(), 3U);
  EXPECT_EQ(first_text(state.messages[1]), "hi");
  EXPECT_EQ(first_text(state.messages[2]), "Hello");
  EXPECT_FALSE(state.is_streaming);
  const auto events = collect_run(listener);
  EXPECT_EQ(event_names(events).front(), "AgentStart");
  EXPECT_EQ(event_names(events).back(), "AgentEnd");
  EXPECT_EQ(provider_->contexts().at(0).system_prompt, "You are a helpful assistant.");
}

// Eight threads append 50 characters each, so 400 must be present at the end. An update that read
// and wrote back in two separate steps could overwrite another thread's character and leave the
// string short.
TEST_F(AgentTest, PromptChangesReachTheNextRequestAndNeverLoseOneAnother) {
  auto agent = make_agent();
  agent->set_system_prompt("base");
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) agent->update_system_prompt([](const std::string& old) { return old + "+"; });
    });
  }
  for (auto& writer : writers) writer.join();
  const std::string expected = "base" + std::string(400, '+');
  EXPECT_EQ(agent->system_prompt(), expected);
  provider_->add(text_reply("ok"));
  ASSERT_TRUE(agent->prompt_with_cancel(user("hi")));
  EXPECT_EQ(provider_->contexts().at(0).system_prompt, expected);
}

// The caller gets the error, and the conversation still takes both the prompt and an "[Error] "
// message; state.error has the text without the prefix.
TEST_F(AgentTest, AFailedRunStillFoldsItsMessagesAndKeepsTheError) {
  auto agent = make_agent();
  provider_->add(llm::LlmError::authentication("bad key"));
  auto result = agent->prompt_with_cancel(user("hi"));
  ASSERT_FALSE(result);
  EXPECT_EQ(fmt_agent_error(result.error()),
            "LLM request failed: Authentication error: bad key");
  const AgentState state = agent->state_snapshot();
  ASSERT_EQ(state.messages.size(), 2U);
  EXPECT_EQ(first_text(state.messages[1]),
            "[Error] LLM request failed: Authentication error: bad key");
  EXPECT_EQ(state.error, "LLM request failed: Authentication error: bad key");
}

TEST_F(AgentTest, TwoPromptsAtOnceStartOneRun) {
  Gate gate;
  auto agent = make_agent({std::make_shared<FunctionTool>("hold", gate.body())});
  provider_->add(call_reply("c1", "hold"));
  provider_->add(text_reply("done"));
  std::barrier sync(2);
  auto prompt = [&] {
    sync.arrive_and_wait();
    return agent->prompt_with_cancel(user("hi"));
  };
  auto first = std::async(std::launch::async, prompt);
  auto second = std::async(std::launch::async, prompt);
  // The loser answers at once while the winner waits in its tool.
  std::optional<std::expected<MessageList, AgentError>> loser;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // The accepted prompt is held by the gate, so the first future to become ready is the loser's.
  // Its get() leaves that future invalid, which later tells which one is the winner.
  while (!loser && std::chrono::steady_clock::now() < deadline) {
    for (auto* f : {&first, &second}) {
      if (f->wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) loser = f->get();
      if (loser) break;
    }
  }
  ASSERT_TRUE(loser);
  ASSERT_FALSE(*loser);
  EXPECT_EQ(fmt_agent_error(loser->error()), "Agent is already running");
  gate.open = true;
  auto winner = first.valid() ? first.get() : second.get();
  EXPECT_TRUE(winner);
  EXPECT_EQ(agent->state_snapshot().messages.size(), 4U);  // prompt, call, result, reply
}

// Abort releases the agent although run A is still inside its tool, so run B can start while A is
// alive. What A does later must touch neither B's events nor B's hold on the agent.
TEST_F(AgentTest, AnAbandonedRunStaysApartFromTheNextOne) {
  Gate gate_a;
  Gate gate_b;
  auto agent = make_agent({std::make_shared<FunctionTool>("hold_a", gate_a.body()),
                           std::make_shared<FunctionTool>("hold_b", gate_b.body())});
  provider_->add(call_reply("a1", "hold_a"));
  provider_->add(call_reply("b1", "hold_b"));
  provider_->add(text_reply("b done"));
  EventSubscription listener = agent->events().subscribe();
  auto run_a = std::async(std::launch::async, [&] { return agent->prompt_with_cancel(user("a")); });
  // Waiting until A is in its tool ensures it has taken its own script; B then gets the next two
  // in order.
  ASSERT_TRUE(wait_for(listener,
                       [](const AgentEvent& e) { return e.is<AgentEvent::ToolExecutionStart>(); }));
  agent->abort();
  auto run_b = std::async(std::launch::async, [&] { return agent->prompt_with_cancel(user("b")); });
  std::vector<AgentEvent> seen;
  ASSERT_TRUE(wait_for(listener, [&](const AgentEvent& e) {
    seen.push_back(e);
    return e.is<AgentEvent::ToolExecutionStart>();
  }));
  gate_a.open = true;
  // A ends after its abort without an error. It must make no further model call, or it would take
  // the reply meant for B.
  auto result_a = run_a.get();
  ASSERT_TRUE(result_a);
  // Run A's late end released nothing of run B's.
  EXPECT_TRUE(agent->state_snapshot().is_streaming);
  auto third = agent->prompt_with_cancel(user("c"));
  ASSERT_FALSE(third);
  EXPECT_EQ(fmt_agent_error(third.error()), "Agent is already running");
  gate_b.open = true;
  auto result_b = run_b.get();
  ASSERT_TRUE(result_b);
  for (auto events = collect_run(listener); auto& e : events) seen.push_back(std::move(e));
  std::size_t ends = 0;
  for (const AgentEvent& e : seen) {
    if (e.is<AgentEvent::AgentEnd>()) ++ends;
    // A's tool has finished by now too, but its ToolExecutionEnd and A's AgentEnd must not reach
    // listeners: the execution end seen here is b1's, and the single AgentEnd is B's.
    if (const auto* x = e.get_if<AgentEvent::ToolExecutionEnd>()) {
      EXPECT_EQ(x->tool_call_id, "b1");
    }
  }
  EXPECT_EQ(ends, 1U);
  EXPECT_EQ(first_text(result_b->back()), "b done");
  EXPECT_FALSE(agent->state_snapshot().is_streaming);
  provider_->add(text_reply("free"));
  EXPECT_TRUE(agent->prompt_with_cancel(user("free again")));
}

TEST_F(AgentTest, ClearingDuringARunLeavesOnlyTheRunsMessagesAndIdleIsSignalled) {
  Gate gate;
  auto agent = make_agent({std::make_shared<FunctionTool>("hold", gate.body())});
  agent->replace_messages({user("earlier")});
  provider_->add(call_reply("c1", "hold"));
  provider_->add(text_reply("done"));
  EXPECT_TRUE(agent->wait_until_idle(std::chrono::milliseconds(0)));
  EventSubscription listener = agent->events().subscribe();
  auto run = std::async(std::launch::async, [&] { return agent->prompt_with_cancel(user("hi")); });
  ASSERT_TRUE(wait_for(listener, [](const AgentEvent& e) {
    return e.is<AgentEvent::ToolExecutionStart>();
  }));
  EXPECT_FALSE(agent->wait_until_idle(std::chrono::milliseconds(20)));
  // The clear removes "earlier" and the prompt, but the reply with the call, reported before the
  // clear, is still in the final state: it joins the conversation afterwards with the rest of the
  // run's output.
  agent->clear_messages();
  gate.open = true;
  EXPECT_TRUE(agent->wait_until_idle(std::chrono::seconds(5)));
  ASSERT_TRUE(run.get());
  const AgentState state = agent->state_snapshot();
  ASSERT_EQ(state.messages.size(), 3U);  // call, result, reply
  EXPECT_EQ(state.messages[1].tool_call_id, "c1");
  EXPECT_EQ(first_text(state.messages[2]), "done");
}

// An abort with no run to stop must not cancel the next one.
TEST_F(AgentTest, AbortWithNothingRunningLeavesTheAgentIdle) {
  auto agent = make_agent();
  agent->abort();
  provider_->add(text_reply("ok"));
  EXPECT_TRUE(agent->prompt_with_cancel(user("hi")));
}

// Messages leave the queue from the front: false takes one, true takes the whole queue, and an
// empty queue gives an empty list either way.
TEST(TakeQueued, OneAtATimeOrAll) {
  std::deque<llm::Message> queue = {user("1"), user("2")};
  EXPECT_EQ(take_queued(queue, false), (MessageList{user("1")}));
  EXPECT_EQ(take_queued(queue, false), (MessageList{user("2")}));
  EXPECT_TRUE(take_queued(queue, false).empty());
  queue = {user("1"), user("2")};
  EXPECT_EQ(take_queued(queue, true), (MessageList{user("1"), user("2")}));
  EXPECT_TRUE(take_queued(queue, true).empty());
}

// A tool result is replaced by its inner content when its text, after an optional prefix such as
// "Tool read: ", is a JSON object with a string content and no key besides content and details. An
// extra key, a non-string or absent content, a JSON array, plain text or a user message leaves the
// text as it was.
TEST(DefaultConversion, UnwrapsOnlyAnExactEnvelope) {
  struct Case {
    llm::Role role;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {llm::Role::ToolResult, R"(Tool read: {"content":"ok"})", "ok"},
      {llm::Role::ToolResult, R"({"content":"ok","details":{"n":1}})", "ok"},
      {llm::Role::ToolResult, R"({"content":"ok","extra":5})", R"({"content":"ok","extra":5})"},
      {llm::Role::ToolResult, R"({"content":5})", R"({"content":5})"},
      {llm::Role::ToolResult, R"({"details":null})", R"({"details":null})"},
      {llm::Role::ToolResult, "not json", "not json"},
      {llm::Role::ToolResult, R"(["content"])", R"(["content"])"},
      {llm::Role::User, R"({"content":"ok"})", R"({"content":"ok"})"},
  };
  for (const Case& c : cases) {
    llm::Message message = message_of(c.role, c.text);
    // The call id and the image are added in each case to show that unwrapping changes the text
    // block alone.
    message.tool_call_id = "id";
    message.content.emplace_back(ContentBlock::Image{"QUJD", "image/png", std::nullopt});
    const auto out = default_to_provider_messages({message});
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(first_text(out[0]), c.expected) << c.text;
    EXPECT_EQ(out[0].content.size(), 2U) << c.text;
    EXPECT_EQ(out[0].tool_call_id, "id");
  }
}

}  // namespace
}  // namespace vorl::agent
