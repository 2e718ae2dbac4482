// Whole runs of the loop against a scripted provider in the registry: the
// event sequence, tool execution, retries, cancellation, queued messages and
// tool calls written as text.
#include "agent/agent_loop.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "agent/scripted_provider_for_tests.hpp"
#include "llm/providers/log_capture_for_tests.hpp"
#include "llm/registry.hpp"

namespace vorl::agent {
namespace {

using llm::ContentBlock;
using llm::JsonValue;
using namespace vorl::testing;

// Runs agent_loop end to end on its real thread while a scripted provider plays the model. A test
// queues a script or an error for each model call it expects, adds the tools it needs, starts the
// run and collects events up to AgentEnd. It then compares views of the same run: the event
// sequence, the new messages carried by AgentEnd, and the contexts the provider was called with.
// The fixture's pause hook returns at once, so retry timing is checked from recorded numbers
// instead of elapsed time.
constexpr llm::Api kLoopApi = llm::Api::GoogleVertex;

// The fixture is new for each test, but within one test state carries over: start() adds to
// context_, and runs share token_ and pauses_.
class AgentLoopTest : public ::testing::Test {
 protected:
  AgentLoopTest() {
    llm::PROVIDER_REGISTRY().insert(kLoopApi, provider_);
    config_.model.id = "m";
    config_.model.provider = "p";
    config_.model.api = kLoopApi;
    config_.to_provider_messages =
        make_hook<MessageList(MessageList)>([](MessageList m) { return m; });
    // Takes the place of the sleep between attempts: it notes the requested length and returns at
    // once. The token is read after on_pause_, so a cancel made there already turns this pause's
    // answer to false, which the loop takes as an abort.
    config_.pause = make_hook<bool(std::chrono::milliseconds, const base::CancelToken&)>(
        [this](std::chrono::milliseconds pause, const base::CancelToken& cancel) {
          pauses_.push_back(static_cast<std::uint64_t>(pause.count()));
          if (on_pause_) on_pause_();
          return !cancel.is_cancelled();
        });
  }

  void add_tool(std::string name, FunctionTool::Body body) {
    context_.tools.push_back(std::make_shared<FunctionTool>(std::move(name), std::move(body)));
  }

  // The prompt goes in twice: as the last message of the context, which agent_loop requires, and
  // as the list of prompts to report. Context and config are passed as copies, so context_ gains
  // the prompt but none of the run's replies.
  AgentRun start(std::string prompt = "hi") {
    llm::Message message = user(std::move(prompt));
    context_.messages.push_back(message);
    return agent_loop({message}, context_, config_, token_);
  }

  std::vector<AgentEvent> run(std::string prompt = "hi") {
    // The record must live until the events are collected. Leaving the function destroys it and
    // joins the run thread, so fixture fields written by hooks can then be read without a lock.
    AgentRun started = start(std::move(prompt));
    return collect_run(started.subscription);
  }

  // Cancels the run as soon as the first event of kind `Form` arrives.
  template <typename Form>
  std::vector<AgentEvent> run_cancelling_at() {
    AgentRun started = start();
    std::vector<AgentEvent> events;
    // A silence of five seconds ends the loop as well, and the events gathered so far are
    // returned. The AgentEnd check goes through events.back() because event has been moved from by
    // then.
    while (auto event = started.subscription.recv_for(std::chrono::seconds(5))) {
      if (event->is<Form>()) token_.cancel();
      events.push_back(std::move(*event));
      if (events.back().is<AgentEvent::AgentEnd>()) break;
    }
    return events;
  }

  // Requires a non-empty list whose last event is AgentEnd, since the pointer from get_if is
  // dereferenced directly.
  static const AgentEvent::AgentEnd& end_of(const std::vector<AgentEvent>& events) {
    return *events.back().get_if<AgentEvent::AgentEnd>();
  }

  std::shared_ptr<ScriptedProvider> provider_ = std::make_shared<ScriptedProvider>();
  AgentContext context_;
  AgentLoopConfig config_;
  base::CancelToken token_;
  std::vector<std::uint64_t> pauses_;
  std::function<void()> on_pause_;
};

FunctionTool::Body answer(std::string text) {
  return [text](const JsonValue&, const base::CancelToken&) { return text_result(text); };
}

// The second tool fails on purpose: a failing tool gives an error result and the run goes on to
// the next model call. The third reply asks for no tool and no message is queued, which ends the
// run.
TEST_F(AgentLoopTest, AThreeTurnRunWithTwoToolsReportsEveryStepInOrder) {
  add_tool("read", answer("file body"));
  add_tool(
      "write",
      [](const JsonValue&, const base::CancelToken&) -> std::expected<AgentToolResult, ToolError> {
        return std::unexpected(ToolError{ToolError::ExecutionFailed{"disk full"}});
      });
  provider_->add(concat({{stream_start(), text_delta("Let me look")},
                         tool_call("c1", "read", {{"path", "a"}}, 1),
                         tool_call("c2", "write", {{"path", "b"}}, 2),
                         {done(llm::StopReason::ToolUse)}}));
  provider_->add(concat({{stream_start()}, tool_call("c3", "read", {{"path", "c"}}, 0),
                         {done(llm::StopReason::ToolUse)}}));
  provider_->add(std::vector<ScriptStep>{stream_start(), text_delta("Done."), done()});

  const auto events = run();
  // The indexes used below follow from this list: the prompt's message pair is 2 and 3, the first
  // reply runs from 4 to 14, the two tools take 15 to 18 and 19 to 22, and TurnEnd is 23. A tool's
  // result is reported as a message of its own after its execution ends and before the next tool
  // starts.
  const std::vector<std::string> expected = {
      "AgentStart", "TurnStart", "MessageStart", "MessageEnd",
      // first reply
      "MessageStart", "MessageUpdate", "ToolCallStart", "ToolCallChunk", "ToolCallEnd",
      "MessageUpdate", "ToolCallStart", "ToolCallChunk", "ToolCallEnd", "MessageUpdate",
      "MessageEnd", "ToolExecutionStart", "ToolExecutionEnd", "MessageStart", "MessageEnd",
      "ToolExecutionStart", "ToolExecutionEnd", "MessageStart", "MessageEnd", "TurnEnd",
      // second reply
      "TurnStart", "MessageStart", "ToolCallStart", "ToolCallChunk", "ToolCallEnd", "MessageUpdate",
      "MessageEnd", "ToolExecutionStart", "ToolExecutionEnd", "MessageStart", "MessageEnd",
      "TurnEnd",
      // third reply
      "TurnStart", "MessageStart", "MessageUpdate", "MessageEnd", "TurnEnd", "AgentEnd"};
  ASSERT_EQ(event_names(events), expected);

  EXPECT_EQ(*events[6].get_if<AgentEvent::ToolCallStart>(),
            (AgentEvent::ToolCallStart{"c1", "read"}));
  EXPECT_EQ(*events[7].get_if<AgentEvent::ToolCallChunk>(),
            (AgentEvent::ToolCallChunk{"c1", R"({"path":"a"})"}));
  EXPECT_EQ(*events[8].get_if<AgentEvent::ToolCallEnd>(),
            (AgentEvent::ToolCallEnd{"c1", {{"path", "a"}}, false}));
  EXPECT_EQ(*events[15].get_if<AgentEvent::ToolExecutionStart>(),
            (AgentEvent::ToolExecutionStart{"c1", "read", {{"path", "a"}}}));
  EXPECT_EQ(*events[16].get_if<AgentEvent::ToolExecutionEnd>(),
            (AgentEvent::ToolExecutionEnd{
                "c1", "read", {{"content", "file body"}, {"details", nullptr}}, false}));
  // The error text is put in the same content and details shape as a success; the final flag is
  // what marks the failure.
  EXPECT_EQ(*events[20].get_if<AgentEvent::ToolExecutionEnd>(),
            (AgentEvent::ToolExecutionEnd{
                "c2",
                "write",
                {{"content", "Tool execution failed: disk full"}, {"details", nullptr}},
                true}));

  const auto& turn_end = *events[23].get_if<AgentEvent::TurnEnd>();
  ASSERT_EQ(turn_end.tool_results.size(), 2U);
  EXPECT_EQ(turn_end.tool_results[1].is_error, true);
  ASSERT_EQ(turn_end.message.content.size(), 3U);
  EXPECT_EQ(turn_end.message.content[0],
            ContentBlock(ContentBlock::Text{"Let me look", std::nullopt}));
  EXPECT_EQ(turn_end.message.stop_reason, llm::StopReason::ToolUse);

  const auto& end = end_of(events);
  EXPECT_FALSE(end.error);
  ASSERT_EQ(end.messages.size(), 7U);
  const llm::Role roles[] = {llm::Role::User,       llm::Role::Assistant,  llm::Role::ToolResult,
                             llm::Role::ToolResult, llm::Role::Assistant,  llm::Role::ToolResult,
                             llm::Role::Assistant};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(end.messages[i].role, roles[i]) << i;
  EXPECT_EQ(end.messages[2].tool_call_id, "c1");
  EXPECT_EQ(first_text(end.messages[3]), "Tool execution failed: disk full");
  EXPECT_EQ(first_text(end.messages[6]), "Done.");

  const auto contexts = provider_->contexts();
  ASSERT_EQ(contexts.size(), 3U);
  EXPECT_EQ(contexts[1].messages.size(), 4U);  // prompt, reply, two results
  // The third request adds the second reply and its one result to the previous four messages, 4 +
  // 2 = 6.
  EXPECT_EQ(contexts[2].messages.size(), 6U);
  ASSERT_TRUE(contexts[0].tools);
  EXPECT_EQ(contexts[0].tools->at(1).name, "write");
}

// Deltas with the same index are joined even when another block's delta comes between, so "hmm"
// and " more" make one block. The reasoning block comes first in the reply, as it did in the
// stream, although its index is the higher one.
TEST_F(AgentLoopTest, ReasoningBeforeTheAnswerKeepsBothBlocksInOrder) {
  // Chat-completions providers number text 0 and reasoning 1.
  provider_->add(std::vector<ScriptStep>{stream_start(), thinking_delta("hmm", 1),
                                         text_delta("Answer", 0), thinking_delta(" more", 1),
                                         done()});
  const auto events = run();
  const auto& end = end_of(events);
  ASSERT_EQ(end.messages.size(), 2U);
  EXPECT_EQ(end.messages[1].content,
            (std::vector<ContentBlock>{ContentBlock::Thinking{"hmm more", std::nullopt},
                                       ContentBlock::Text{"Answer", std::nullopt}}));
}

// The name "missing" has no tool and gets an error result in place of an execution. The name
// "look" is registered twice, and the first registration answers. Neither stops the run, so the
// provider needs a second script.
TEST_F(AgentLoopTest, UnknownAndDuplicateToolNamesAndImageResults) {
  add_tool(
      "look",
      [](const JsonValue&, const base::CancelToken&) -> std::expected<AgentToolResult, ToolError> {
        AgentToolResult result = text_result("see");
        result.content.emplace_back(ContentBlock::Image{"QUJD", "image/png", std::nullopt});
        return result;
      });
  add_tool("look", answer("second"));
  provider_->add(concat({{stream_start()},
                         tool_call("c1", "missing", JsonValue::object(), 0),
                         tool_call("c2", "look", JsonValue::object(), 1),
                         {done(llm::StopReason::ToolUse)}}));
  provider_->add(std::vector<ScriptStep>{stream_start(), text_delta("ok"), done()});
  const auto events = run();
  const auto& end = end_of(events);
  ASSERT_EQ(end.messages.size(), 5U);
  EXPECT_EQ(first_text(end.messages[2]), "Tool missing not found");
  EXPECT_EQ(end.messages[2].is_error, true);
  EXPECT_EQ(end.messages[3].content,
            (std::vector<ContentBlock>{ContentBlock::Text{"see\n", std::nullopt},
                                       ContentBlock::Image{"QUJD", "image/png", std::nullopt}}));
  const auto contexts = provider_->contexts();
  ASSERT_EQ(contexts.size(), 2U);
  EXPECT_EQ(contexts[1].messages[3].content.size(), 2U);
}

TEST_F(AgentLoopTest, RetriesOpeningWithGrowingPausesAndStatusCodes) {
  llm::providers::test::LogCapture capture("vorl_ai_agent");
  // The body text says nothing transient; the status does.
  provider_->add(llm::LlmError::api_request("slow down", 429));
  provider_->add(llm::LlmError::http("connection reset"));
  provider_->add(std::vector<ScriptStep>{stream_start(), text_delta("ok"), done()});
  const auto events = run();
  EXPECT_FALSE(end_of(events).error);
  // Two failures mean two pauses, the second twice the first; the third attempt opens the stream
  // and AgentEnd carries no error.
  EXPECT_EQ(pauses_, (std::vector<std::uint64_t>{1000, 2000}));
  EXPECT_TRUE(capture.contains("[LOOP] LLM stream created successfully after 3 attempts"));
  EXPECT_TRUE(
      capture.contains("[LOOP] LLM call failed (attempt 1/8): API request failed: slow down. "
                       "Retrying in 1000ms..."));
}

// Three ways to fail for good: attempts used up, an error that is not retried, and an order
// complaint with nothing to repair. In each case the run still closes its turn and leaves one
// error message after the prompt.
TEST_F(AgentLoopTest, FailuresThatEndTheRun) {
  struct Case {
    std::vector<llm::LlmError> failures;
    std::vector<std::uint64_t> pauses;
    std::string error;
  };
  // Eight failures give seven pauses, as nothing is waited for after the last attempt. Each pause
  // doubles until 16000 * 2 = 32000 is cut to the cap of 30000. The other two cases fail on the
  // first attempt, so they expect no pause.
  const std::vector<Case> cases = {
      {std::vector<llm::LlmError>(8, llm::LlmError::http("connection reset")),
       {1000, 2000, 4000, 8000, 16000, 30000, 30000},
       "LLM request failed: LLM call failed after 8 attempts: HTTP error: connection reset"},
      {{llm::LlmError::authentication("status 401")},
       {},
       "LLM request failed: Authentication error: status 401"},
      // A tool-call order complaint with no orphaned result to remove.
      {{llm::LlmError::provider("invalid params, tool call id (2013)")},
       {},
       "LLM request failed: Provider error: invalid params, tool call id (2013)"},
  };
  for (const Case& c : cases) {
    // One fixture serves all the cases and start() appends to context_, so without these two
    // clears a case would see the previous prompt and pauses.
    pauses_.clear();
    context_.messages.clear();
    for (const auto& failure : c.failures) provider_->add(failure);
    const auto events = run();
    EXPECT_EQ(pauses_, c.pauses);
    const auto& end = end_of(events);
    EXPECT_EQ(end.error, c.error);
    ASSERT_EQ(end.messages.size(), 2U);
    // The message kept in the conversation has the "[Error] " prefix; AgentEnd's error and the
    // reply's error_message have the bare text.
    EXPECT_EQ(first_text(end.messages[1]), "[Error] " + c.error);
    EXPECT_EQ(end.messages[1].is_error, true);
    const auto& turn_end = *events[events.size() - 2].get_if<AgentEvent::TurnEnd>();
    EXPECT_EQ(turn_end.message.stop_reason, llm::StopReason::Error);
    EXPECT_EQ(turn_end.message.api, llm::Api::DeepSeekChat);
    EXPECT_EQ(turn_end.message.error_message, c.error);
  }
}

// Relies on no provider being registered for AzureOpenAi in this process. A failed lookup is not
// treated as transient: the run ends without a pause, and the message names the api.
TEST_F(AgentLoopTest, AProviderMissingForTheApiFailsAtOnce) {
  config_.model.api = llm::Api::AzureOpenAi;
  const auto events = run();
  EXPECT_EQ(end_of(events).error, "LLM request failed: Provider not registered for AzureOpenAi");
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(AgentLoopTest, CancelDuringARetryPauseAbortsTheRun) {
  provider_->add(llm::LlmError::http("status 503"));
  // The cancel falls inside the first pause, so no second script is queued. The final error is the
  // abort, not the 503 that caused the pause.
  on_pause_ = [this] { token_.cancel(); };
  const auto events = run();
  const auto& end = end_of(events);
  EXPECT_EQ(end.error, "Operation aborted");
  EXPECT_EQ(first_text(end.messages.at(1)), "[Error] Operation aborted");
}

// No script is queued because no model call is expected. The prompt is still reported and
// returned, the opened turn gets no TurnEnd, and the cancel does not count as an error here.
TEST_F(AgentLoopTest, CancelBeforeTheRunReportsOnlyThePrompt) {
  token_.cancel();
  const auto events = run();
  EXPECT_EQ(event_names(events),
            (std::vector<std::string>{"AgentStart", "TurnStart", "MessageStart", "MessageEnd",
                                      "AgentEnd"}));
  EXPECT_EQ(end_of(events).messages.size(), 1U);
  EXPECT_FALSE(end_of(events).error);
}

TEST_F(AgentLoopTest, CancelWhileStreamingEndsWithTheAssembledReply) {
  // WaitForCancel holds the stream open until the token is cancelled, which fixes the moment of
  // the cancel: after "par" has arrived and before the stream ends.
  provider_->add(std::vector<ScriptStep>{
      stream_start(), text_delta("par"), WaitForCancel{},
      StreamItem(StreamEvent::Error{llm::StopReason::Aborted, partial_with()})});
  const auto events = run_cancelling_at<AgentEvent::MessageUpdate>();
  ASSERT_EQ(event_names(events),
            (std::vector<std::string>{"AgentStart", "TurnStart", "MessageStart", "MessageEnd",
                                      "MessageStart", "MessageUpdate", "MessageEnd", "TurnEnd",
                                      "AgentEnd"}));
  EXPECT_EQ(events[6].get_if<AgentEvent::MessageEnd>()->message.is_error, true);
  const auto& turn_end = *events[7].get_if<AgentEvent::TurnEnd>();
  // The reply keeps the text received so far and is marked as aborted, while AgentEnd carries no
  // error. A cancel in a retry pause differs: that run ends with "Operation aborted".
  EXPECT_EQ(turn_end.message.stop_reason, llm::StopReason::Aborted);
  EXPECT_EQ(turn_end.message.error_message, "Cancelled by user");
  const auto& end = end_of(events);
  EXPECT_FALSE(end.error);
  ASSERT_EQ(end.messages.size(), 2U);
  EXPECT_EQ(first_text(end.messages[1]), "par");
}

// A call that was fully streamed before the cancel stays in the reply, so it must be answered: the
// loop adds an error result without running the tool. Otherwise the conversation would hold a call
// with no result.
TEST_F(AgentLoopTest, CancelWhileStreamingAnswersTheCallsAlreadyStreamed) {
  add_tool("read", [](const JsonValue&, const base::CancelToken&) {
    ADD_FAILURE() << "ran after cancellation";
    return text_result("");
  });
  provider_->add(concat({{stream_start()}, tool_call("c1", "read", JsonValue::object(), 0),
                         {WaitForCancel{}},
                         {StreamItem(StreamEvent::Error{llm::StopReason::Aborted, partial_with()})}}));
  const auto events = run_cancelling_at<AgentEvent::ToolCallEnd>();
  const auto names = event_names(events);
  ASSERT_GE(names.size(), 5U);
  // The tail is the reply's MessageEnd, the message pair of the added result, TurnEnd and
  // AgentEnd; a ToolExecutionStart among them would mean the tool was started.
  EXPECT_EQ(std::vector<std::string>(names.end() - 5, names.end()),
            (std::vector<std::string>{"MessageEnd", "MessageStart", "MessageEnd", "TurnEnd",
                                      "AgentEnd"}));
  const auto& turn_end = *events[events.size() - 2].get_if<AgentEvent::TurnEnd>();
  ASSERT_EQ(turn_end.tool_results.size(), 1U);
  EXPECT_EQ(turn_end.tool_results[0].tool_call_id, "c1");
  const auto& end = end_of(events);
  EXPECT_FALSE(end.error);
  ASSERT_EQ(end.messages.size(), 3U);
  EXPECT_EQ(end.messages[1].content.at(0).get_if<ContentBlock::ToolCall>()->id, "c1");
  EXPECT_EQ(end.messages[2].role, llm::Role::ToolResult);
  EXPECT_EQ(end.messages[2].tool_call_id, "c1");
  EXPECT_EQ(end.messages[2].is_error, true);
  EXPECT_EQ(first_text(end.messages[2]), "Tool call cancelled by user.");
}

TEST_F(AgentLoopTest, CancelDuringAToolAnswersEveryCall) {
  add_tool("wait",
           [](const JsonValue&,
              const base::CancelToken& token) -> std::expected<AgentToolResult, ToolError> {
             while (!token.is_cancelled()) token.sleep_for(std::chrono::milliseconds(5));
             return std::unexpected(ToolError{ToolError::ExecutionFailed{"interrupted"}});
           });
  add_tool(
      "never",
      [](const JsonValue&, const base::CancelToken&) -> std::expected<AgentToolResult, ToolError> {
        ADD_FAILURE() << "ran after cancellation";
        return text_result("");
      });
  provider_->add(concat({{stream_start()},
                         tool_call("c1", "wait", JsonValue::object(), 0),
                         tool_call("c2", "never", JsonValue::object(), 1),
                         {done(llm::StopReason::ToolUse)}}));
  const auto events = run_cancelling_at<AgentEvent::ToolExecutionStart>();
  const auto& end = end_of(events);
  EXPECT_FALSE(end.error);
  ASSERT_EQ(end.messages.size(), 4U);
  EXPECT_EQ(end.messages[2].tool_call_id, "c1");
  EXPECT_EQ(first_text(end.messages[2]), "Tool execution failed: interrupted");
  EXPECT_EQ(end.messages[3].tool_call_id, "c2");
  EXPECT_EQ(first_text(end.messages[3]), "Tool call cancelled by user.");
  // A single context means the cancelled run did not send the results back for another reply.
  EXPECT_EQ(provider_->contexts().size(), 1U);
}

TEST_F(AgentLoopTest, CallsWrittenAsTextRunAfterTheFormalOnes) {
  add_tool("read", answer("r"));
  add_tool("write", answer("w"));
  // The text-written call comes first in the stream, inside a reasoning block, and the formal one
  // second; the expected execution order is the reverse.
  provider_->add(concat(
      {{stream_start(),
        thinking_delta("<tool_call>read<arg_key>path</arg_key><arg_value>a</arg_value></tool_call>",
                       1)},
       tool_call("c1", "write", JsonValue::object(), 0),
       {done(llm::StopReason::ToolUse)}}));
  provider_->add(std::vector<ScriptStep>{stream_start(), text_delta("ok"), done()});
  const auto events = run();
  std::vector<std::string> executed;
  for (const auto& event : events) {
    if (const auto* s = event.get_if<AgentEvent::ToolExecutionStart>())
      executed.push_back(s->tool_name);
  }
  EXPECT_EQ(executed, (std::vector<std::string>{"write", "read"}));
  const auto& end = end_of(events);
  ASSERT_EQ(end.messages.size(), 5U);
  EXPECT_EQ(first_text(end.messages[3]), "r");

  // The reply handed on carries a call block for the text-written call, after
  // the others, with the id its result carries: no result is an orphan.
  const std::string text_call_id = end.messages[3].tool_call_id.value_or("");
  // The id of a text-written call is made during the run, so the test reads it from the result and
  // then looks for it in the reply.
  const ContentBlock text_call =
      ContentBlock::ToolCall{text_call_id, "read", JsonValue{{"path", "a"}}, std::nullopt};
  ASSERT_EQ(end.messages[1].content.size(), 3U);
  EXPECT_EQ(end.messages[1].content[2], text_call);
  std::vector<llm::Message> ended;
  for (const auto& event : events) {
    if (const auto* e = event.get_if<AgentEvent::MessageEnd>()) ended.push_back(e->message);
  }
  ASSERT_GE(ended.size(), 2U);
  // Index 0 is the prompt's MessageEnd. Listeners must receive the reply with the added call in
  // it, or they would see a result for a call they do not know.
  EXPECT_EQ(ended[1].content, end.messages[1].content) << "the MessageEnd of the reply";
  const std::vector<llm::Context> requests = provider_->contexts();
  ASSERT_EQ(requests.size(), 2U);
  const auto& next_request = requests[1].messages;
  // For each result the scan covers just the messages before it, so a matching call placed later
  // would not count as a pair.
  for (std::size_t i = 0; i < next_request.size(); ++i) {
    if (next_request[i].role != llm::Role::ToolResult) continue;
    bool paired = false;
    for (std::size_t j = 0; j < i; ++j) {
      for (const ContentBlock& block : next_request[j].content) {
        const auto* call = block.get_if<ContentBlock::ToolCall>();
        paired = paired || (call && call->id == next_request[i].tool_call_id);
      }
    }
    EXPECT_TRUE(paired) << "result " << next_request[i].tool_call_id.value_or("");
  }
}

// One reply asks for three tools. The first runs, a steering message is found before the second,
// and the two remaining calls are answered with a skip text so that they too have results. The
// steering message opens the next turn, and the follow-up is taken once that turn has no more
// work.
TEST_F(AgentLoopTest, SteeringSkipsTheRestAndFollowUpsStartANewIteration) {
  add_tool("t", answer("x"));
  int steering_checks = 0;
  // Check 1 is at the start, check 2 before c1 and check 3 before c2, which is why exactly one
  // tool executes.
  config_.next_steering_messages = make_hook<MessageList()>([&steering_checks] {
    // Asked at the start of the run, then before each tool call.
    return ++steering_checks == 3 ? MessageList{user("steer")} : MessageList{};
  });
  bool followed = false;
  config_.next_follow_up_messages = make_hook<MessageList()>([&followed] {
    // The exchange returns the old value: false on the first call, which gives "later", and true
    // from then on, which gives an empty list. A hook that kept returning messages would keep the
    // run going.
    return std::exchange(followed, true) ? MessageList{} : MessageList{user("later")};
  });
  provider_->add(concat({{stream_start()},
                         tool_call("c1", "t", JsonValue::object(), 0),
                         tool_call("c2", "t", JsonValue::object(), 1),
                         tool_call("c3", "t", JsonValue::object(), 2),
                         {done(llm::StopReason::ToolUse)}}));
  provider_->add(std::vector<ScriptStep>{stream_start(), text_delta("heard"), done()});
  provider_->add(std::vector<ScriptStep>{stream_start(), text_delta("and later"), done()});
  const auto events = run();
  std::size_t executions = 0;
  std::vector<std::string> turn_starts_then_message;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].is<AgentEvent::ToolExecutionStart>()) ++executions;
    if (events[i].is<AgentEvent::TurnStart>() && i + 1 < events.size()) {
      if (const auto* m = events[i + 1].get_if<AgentEvent::MessageStart>()) {
        turn_starts_then_message.push_back(first_text(m->message));
      }
    }
  }
  EXPECT_EQ(executions, 1U);
  EXPECT_EQ(turn_starts_then_message, (std::vector<std::string>{"hi", "steer", "later"}));
  const auto& end = end_of(events);
  ASSERT_EQ(end.messages.size(), 9U);
  EXPECT_EQ(first_text(end.messages[3]), "Skipped due to queued user message.");
  EXPECT_EQ(first_text(end.messages[4]), "Skipped due to queued user message.");
  EXPECT_EQ(first_text(end.messages[5]), "steer");
  EXPECT_EQ(first_text(end.messages[7]), "later");
}

// The orphan is a result whose call id matches no call, placed before the prompt. On the order
// complaint the loop drops it and starts the turn again, so the run succeeds where a similar error
// with nothing to drop ends it.
TEST_F(AgentLoopTest, AToolCallOrderErrorRemovesOrphansAndRepeatsTheTurn) {
  llm::Message orphan;
  orphan.role = llm::Role::ToolResult;
  orphan.tool_call_id = "gone";
  orphan.content.emplace_back(ContentBlock::Text{"old", std::nullopt});
  context_.messages.push_back(orphan);
  provider_->add(llm::LlmError::provider("tool call result does not follow tool call (2013)"));
  provider_->add(std::vector<ScriptStep>{stream_start(), text_delta("ok"), done()});
  const auto events = run();
  EXPECT_FALSE(end_of(events).error);
  const auto names = event_names(events);
  // The refused attempt had already reported its TurnStart and is given up without a TurnEnd,
  // hence two starts to one end.
  EXPECT_EQ(std::count(names.begin(), names.end(), "TurnStart"), 2);
  EXPECT_EQ(std::count(names.begin(), names.end(), "TurnEnd"), 1);
  const auto contexts = provider_->contexts();
  ASSERT_EQ(contexts.size(), 2U);
  EXPECT_EQ(contexts[0].messages.size(), 2U);
  EXPECT_EQ(contexts[1].messages.size(), 1U);
}

}  // namespace
}  // namespace vorl::agent
