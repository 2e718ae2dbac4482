// One streamed model call: the events each kind of stream produces, the
// reply it assembles, when the reply joins the conversation, and what the
// provider is handed.
#include "agent/stream_response.hpp"

#include <gtest/gtest.h>

#include "agent/scripted_provider_for_tests.hpp"
#include "llm/providers/log_capture_for_tests.hpp"

namespace vorl::agent {
namespace {

using llm::ContentBlock;
using llm::JsonValue;
using namespace vorl::testing;

// Runs stream_assistant_response against scripted streams and compares three things: the events it
// sent, the reply or error it returned, and the conversation it left. A test sets up the fixture's
// context and config, installs an opener with play or by hand, then runs call, which hands back an
// Outcome. The opener has to be in place first, as the stream is opened within call. The context
// lasts for one test, so a test that calls more than once must clear what earlier calls appended.
ContentBlock text(std::string value) { return ContentBlock::Text{std::move(value), std::nullopt}; }

// What one call left behind.
struct Outcome {
  std::expected<llm::AssistantMessage, AgentError> result;
  std::vector<AgentEvent> events;
  MessageList conversation;
};

class StreamResponseTest : public ::testing::Test {
 protected:
  // The conversion hook hands messages on unchanged, so a difference between the conversation and
  // what the provider sees comes from the test's own rewrite hook. The id \"m\" comes back as the
  // model of a cancelled reply, and \"p\" as the argument of the key look-up.
  StreamResponseTest() {
    config_.model.id = "m";
    config_.model.provider = "p";
    config_.to_provider_messages = make_hook<MessageList(MessageList)>([](MessageList m) {
      return m;
    });
  }

  // Opens a stream of `steps` in place of the registry, and records what the
  // provider was handed.
  void play(std::vector<ScriptStep> steps) {
    // The steps are copied into the hook, so each opening starts a new ScriptedStream at the first
    // step. The hook also holds `this` and overwrites the seen_ members, which therefore show the
    // latest opening and keep their defaults if there was none.
    config_.open_stream = make_hook<std::expected<llm::EventStreamPtr, std::string>(
        const llm::Model&, const llm::Context&, const llm::StreamOptions&)>(
        [this, steps](const llm::Model&, const llm::Context& context,
                      const llm::StreamOptions& options)
            -> std::expected<llm::EventStreamPtr, std::string> {
          seen_context_ = context;
          seen_options_ = options;
          return std::make_unique<ScriptedStream>(steps, std::nullopt);
        });
  }

  Outcome call() {
    EventStream stream;
    EventSubscription subscription = stream.subscribe();
    Outcome outcome{stream_assistant_response(context_, config_, cancel_, stream), {}, {}};
    // The call is over by now, so a wait of zero is enough: it takes what the subscription
    // gathered and stops at the first empty read.
    while (auto event = subscription.recv_for(std::chrono::milliseconds(0))) {
      outcome.events.push_back(std::move(*event));
    }
    outcome.conversation = context_.messages;
    return outcome;
  }

  AgentContext context_;
  AgentLoopConfig config_;
  // Copies share one state: cancelling this token shows in the copy the provider was handed, and a
  // stream's copy can cancel the call.
  base::CancelToken cancel_;
  llm::Context seen_context_;
  llm::StreamOptions seen_options_;
};

StreamItem item(StreamEvent event) { return StreamItem(std::move(event)); }

TEST_F(StreamResponseTest, EachKindOfStreamGivesItsEventsAndReply) {
  // The partial reply sent along with the tool-call events. Block 0 is call "c1" with no arguments
  // yet, so an event with index 0 points at it; the finished arguments come with ToolCallEnd.
  const auto call_partial = partial_with({ContentBlock::ToolCall{"c1", "read", {}, std::nullopt}});
  // Content that appears in Done alone. Its case expects an empty reply, which shows that blocks
  // are built from the streamed pieces and not copied from the finished message.
  llm::AssistantMessage done_with_content = partial_with({text("never streamed")});
  // The finished reply signs the second thinking block only, and the call.
  llm::AssistantMessage signed_reply = partial_with(
      {ContentBlock::Thinking{"a", std::nullopt}, text("x"), ContentBlock::Thinking{"b", "s2"},
       ContentBlock::ToolCall{"c1", "read", {}, "t1"}});
  struct Case {
    const char* name;
    std::vector<ScriptStep> steps;
    std::vector<std::string> events;
    std::vector<ContentBlock> content;  // of the reply, or of the closing MessageEnd
    std::optional<std::string> error;   // absent: the reply is appended
  };
  // Deltas without a start are still folded into the reply, but bring no MessageUpdate. A second
  // start sends MessageStart again and keeps the text so far, so "a" and "b" give "ab". Thinking
  // that arrives at the index of a text block becomes a block of its own behind it, while an empty
  // text holds no place: "" then "why" then "answer" gives the thinking first. Of the blocks in
  // Done only the signatures are used: "b" gets "s2", the call gets "t1", and "a" stays unsigned.
  const std::vector<Case> cases = {
      {"text",
       {stream_start(), text_delta("Hel"), text_delta("lo"), done()},
       {"MessageStart", "MessageUpdate", "MessageUpdate", "MessageEnd"},
       {text("Hello")},
       std::nullopt},
      {"tool call",
       {stream_start(), item(StreamEvent::ToolCallStart{0, call_partial}),
        item(StreamEvent::ToolCallDelta{0, "{\"pa", call_partial}),
        item(StreamEvent::ToolCallDelta{0, "th\":", call_partial}),
        item(StreamEvent::ToolCallDelta{0, "1}", call_partial}),
        item(StreamEvent::ToolCallEnd{0, llm::ToolCall{"c1", "read", {{"path", 1}}}, call_partial}),
        done(llm::StopReason::ToolUse)},
       {"MessageStart", "ToolCallStart", "ToolCallChunk", "ToolCallChunk", "ToolCallChunk",
        "ToolCallEnd", "MessageUpdate", "MessageEnd"},
       {ContentBlock::ToolCall{"c1", "read", {{"path", 1}}, std::nullopt}},
       std::nullopt},
      {"deltas without a start",
       {text_delta("a"), thinking_delta("b", 1), done()},
       {"MessageStart", "MessageEnd"},
       {text("a"), ContentBlock::Thinking{"b", std::nullopt}},
       std::nullopt},
      {"a second start",
       {stream_start(), text_delta("a"), stream_start(), text_delta("b"), done()},
       {"MessageStart", "MessageUpdate", "MessageStart", "MessageUpdate", "MessageEnd"},
       {text("ab")},
       std::nullopt},
      {"reasoning at the answer's index",
       {stream_start(), text_delta("answer"), thinking_delta("why"), done()},
       {"MessageStart", "MessageUpdate", "MessageUpdate", "MessageEnd"},
       {text("answer"), ContentBlock::Thinking{"why", std::nullopt}},
       std::nullopt},
      {"an empty text before the thinking",
       {stream_start(), text_delta(""), thinking_delta("why", 1), text_delta("answer"), done()},
       {"MessageStart", "MessageUpdate", "MessageUpdate", "MessageUpdate", "MessageEnd"},
       {ContentBlock::Thinking{"why", std::nullopt}, text("answer")},
       std::nullopt},
      {"tool-call pieces at no tool call",
       {stream_start(), item(StreamEvent::ToolCallStart{3, partial_with()}),
        item(StreamEvent::ToolCallDelta{0, "x", partial_with({text("")})}), done()},
       {"MessageStart", "MessageEnd"},
       {},
       std::nullopt},
      {"content only in done",
       {stream_start(), item(StreamEvent::Done{llm::StopReason::Stop, done_with_content})},
       {"MessageStart", "MessageEnd"},
       {},
       std::nullopt},
      {"signatures from the finished reply",
       {stream_start(), thinking_delta("a", 0), text_delta("x", 1), thinking_delta("b", 2),
        item(StreamEvent::ToolCallEnd{0, llm::ToolCall{"c1", "read", {}}, call_partial}),
        item(StreamEvent::Done{llm::StopReason::ToolUse, signed_reply})},
       {"MessageStart", "MessageUpdate", "MessageUpdate", "MessageUpdate", "ToolCallEnd",
        "MessageUpdate", "MessageEnd"},
       {ContentBlock::Thinking{"a", std::nullopt}, text("x"), ContentBlock::Thinking{"b", "s2"},
        ContentBlock::ToolCall{"c1", "read", {}, "t1"}},
       std::nullopt},
      {"ends after start",
       {stream_start()},
       {"MessageStart", "MessageEnd"},
       {},
       "LLM request failed: Stream ended unexpectedly"},
      {"error event without text",
       {item(StreamEvent::Error{llm::StopReason::Error, partial_with()})},
       {"MessageStart", "MessageEnd"},
       {text("[Error] ")},
       "LLM request failed: "},
      {"error item",
       {stream_start(), text_delta("a"), StreamItem(std::unexpected(llm::LlmError::json("bad"))),
        done()},
       {"MessageStart", "MessageUpdate"},
       {},
       "LLM request failed: JSON parsing error: bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A completed reply is appended and all cases share one context; without this the size check
    // of 1 below would fail from the second completed case on.
    context_.messages.clear();
    play(c.steps);
    const Outcome outcome = call();
    EXPECT_EQ(event_names(outcome.events), c.events);
    if (c.error) {
      ASSERT_FALSE(outcome.result);
      EXPECT_EQ(fmt_agent_error(outcome.result.error()), *c.error);
      EXPECT_TRUE(outcome.conversation.empty());
      // A stream that ends early or sends an Error event closes with MessageEnd. The "error item"
      // case stops at its MessageUpdate, so there is no closing message to compare and its empty
      // content is not looked at.
      if (const auto* end = outcome.events.back().get_if<AgentEvent::MessageEnd>()) {
        EXPECT_EQ(end->message.content, c.content);
        EXPECT_EQ(end->message.is_error, true);
      }
      continue;
    }
    ASSERT_TRUE(outcome.result) << fmt_agent_error(outcome.result.error());
    EXPECT_EQ(outcome.result->content, c.content);
    ASSERT_EQ(outcome.conversation.size(), 1U);
    EXPECT_EQ(outcome.conversation[0].role, llm::Role::Assistant);
    EXPECT_EQ(outcome.conversation[0].content, c.content);
    // Absent, not false; the closing message of a failed or cancelled call has the flag set to
    // true instead.
    EXPECT_EQ(outcome.conversation[0].is_error, std::nullopt);
  }
}

TEST_F(StreamResponseTest, UpdatesCarryTheReplyAsOfTheLastStart) {
  llm::AssistantMessage first = partial_with({text("")});
  first.model = "first";
  play({item(StreamEvent::Start{first}), text_delta("a"), done(llm::StopReason::Length)});
  llm::providers::test::LogCapture capture("vorl_ai_agent");
  const Outcome outcome = call();
  ASSERT_EQ(outcome.events.size(), 3U);
  const auto& update = *outcome.events[1].get_if<AgentEvent::MessageUpdate>();
  // The delta "a" has arrived, yet the update's message still has the empty text of the last
  // start. A listener finds the new piece in assistant_event.
  EXPECT_EQ(update.message, first);
  EXPECT_TRUE(update.assistant_event.is<StreamEvent::TextDelta>());
  EXPECT_EQ(outcome.result->stop_reason, llm::StopReason::Length);
  EXPECT_TRUE(capture.contains("[LOOP] stream_assistant_response returning, tool_calls: 0"));
}

TEST_F(StreamResponseTest, ACancelledCallKeepsWhatArrivedOutOfTheConversation) {
  play({stream_start(), text_delta("par"), text_delta("tial")});
  // The capture of the old opener is evaluated before the new hook is assigned, so `inner` is the
  // one play installed and the wrapper does not call itself.
  config_.open_stream = make_hook<std::expected<llm::EventStreamPtr, std::string>(
      const llm::Model&, const llm::Context&, const llm::StreamOptions&)>(
      [this, inner = config_.open_stream](const llm::Model& model, const llm::Context& context,
                                          const llm::StreamOptions& options) {
        auto stream = (*inner)(model, context, options);
        // The third item arrives after the cancellation.
        struct CancelAfterFirst final : llm::EventStream {
          llm::EventStreamPtr inner;
          base::CancelToken cancel;
          int read = 0;
          std::optional<StreamItem> next() override {
            auto item = inner->next();
            // Reads are counted: 1 is the start, 2 is "par", 3 is "tial". The item was fetched
            // before the cancel and is still returned, so the caller holds "tial" with the token
            // already cancelled and must drop it.
            if (++read == 3) cancel.cancel();
            return item;
          }
        };
        auto wrapped = std::make_unique<CancelAfterFirst>();
        wrapped->inner = std::move(*stream);
        wrapped->cancel = cancel_;
        return std::expected<llm::EventStreamPtr, std::string>(std::move(wrapped));
      });
  const Outcome outcome = call();
  // Cancellation comes back as a reply and not as an error; the stop reason and the error message
  // inside it tell it apart.
  ASSERT_TRUE(outcome.result);
  EXPECT_EQ(outcome.result->stop_reason, llm::StopReason::Aborted);
  EXPECT_EQ(outcome.result->error_message, "Cancelled by user");
  EXPECT_EQ(outcome.result->model, "m");
  EXPECT_EQ(outcome.result->content, (std::vector<ContentBlock>{text("par")}));
  EXPECT_EQ(event_names(outcome.events),
            (std::vector<std::string>{"MessageStart", "MessageUpdate", "MessageEnd"}));
  EXPECT_EQ(outcome.events[2].get_if<AgentEvent::MessageEnd>()->message.is_error, true);
  EXPECT_TRUE(outcome.conversation.empty());
}

TEST_F(StreamResponseTest, HandsTheProviderTheRewrittenConversationToolsAndOptions) {
  llm::Message prompt;
  prompt.content.push_back(text("hi"));
  context_.messages = {prompt};
  context_.system_prompt = "be brief";
  context_.tools.push_back(std::make_shared<FunctionTool>(
      "read", [](const JsonValue&, const base::CancelToken&) { return text_result(""); }));
  // Doubles the first message, so one stored message must reach the provider as two. front() needs
  // a non-empty list, which the prompt above provides.
  config_.rewrite_context = make_hook<MessageList(MessageList, base::CancelToken)>(
      [](MessageList messages, base::CancelToken) {
        messages.push_back(messages.front());
        return messages;
      });
  config_.api_key = "configured";
  // An installed look-up that answers with nothing still overrides the configured key; the call
  // does not fall back to "configured".
  config_.api_key_lookup = make_hook<std::optional<std::string>(std::string)>(
      [](std::string provider) -> std::optional<std::string> {
        EXPECT_EQ(provider, "p");
        return std::nullopt;
      });
  config_.session_id = "s1";
  config_.max_tokens = 64;
  config_.thinking_level = llm::ThinkingLevel::High;
  play({stream_start(), done()});
  ASSERT_TRUE(call().result);
  EXPECT_EQ(seen_context_.messages.size(), 2U);
  EXPECT_EQ(seen_context_.system_prompt, "be brief");
  ASSERT_TRUE(seen_context_.tools);
  ASSERT_EQ(seen_context_.tools->size(), 1U);
  EXPECT_EQ(seen_context_.tools->at(0).name, "read");
  EXPECT_EQ(seen_context_.tools->at(0).description, "Test tool read");
  EXPECT_EQ(seen_options_.api_key, std::nullopt);  // the look-up's answer wins
  EXPECT_EQ(seen_options_.session_id, "s1");
  EXPECT_EQ(seen_options_.max_tokens, 64U);
  EXPECT_EQ(seen_options_.thinking_level, llm::ThinkingLevel::High);
  ASSERT_TRUE(seen_options_.cancel_token);
  // Cancelled only after the call: the provider's copy must follow the live token, not hold its
  // state at opening time.
  cancel_.cancel();
  EXPECT_TRUE(seen_options_.cancel_token->is_cancelled());
}

TEST_F(StreamResponseTest, AnOpenerFailureIsItsText) {
  int attempts = 0;
  config_.open_stream = make_hook<std::expected<llm::EventStreamPtr, std::string>(
      const llm::Model&, const llm::Context&, const llm::StreamOptions&)>(
      [&attempts](const llm::Model&, const llm::Context&, const llm::StreamOptions&)
          -> std::expected<llm::EventStreamPtr, std::string> {
        ++attempts;
        return std::unexpected(std::string("no route"));
      });
  const Outcome outcome = call();
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(fmt_agent_error(outcome.result.error()), "LLM request failed: no route");
  // One attempt: a plain failure text like this one is not retried, and as no stream was opened no
  // event is sent.
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(outcome.events.empty());
}

}  // namespace
}  // namespace vorl::agent
