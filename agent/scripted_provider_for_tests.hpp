// Test support: a provider that plays scripted replies, a tool driven by a
// function, and helpers that build stream items and collect a run's events.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "agent/agent_tool.hpp"
#include "agent/event_stream.hpp"
#include "base/cancel.hpp"
#include "llm/provider.hpp"
#include "llm/stream_event.hpp"

namespace vorl::testing {

using llm::StreamEvent;
using llm::StreamItem;

// Stops before this item until the call's token is cancelled, then goes on.
struct WaitForCancel {};
using ScriptStep = std::variant<StreamItem, WaitForCancel>;

// Plays the steps of one reply in order and then reports the end. Items are moved out as they are
// handed over, so a stream can be read through only once.
class ScriptedStream final : public llm::EventStream {
 public:
  ScriptedStream(std::vector<ScriptStep> steps, std::optional<base::CancelToken> cancel)
      : steps_(std::move(steps)), cancel_(std::move(cancel)) {}
  std::optional<StreamItem> next() override {
    // A wait step yields nothing to the caller, so the loop goes on to the step after it; one call
    // can pass several waits.
    while (next_ < steps_.size()) {
      // The position moves on before the step is looked at, so no step is played twice.
      ScriptStep& step = steps_[next_++];
      if (auto* item = std::get_if<StreamItem>(&step)) return std::move(*item);
      // Without a token nothing could end the wait, so the step is passed over. With one, the
      // token is checked again after each short sleep.
      if (cancel_) {
        while (!cancel_->is_cancelled()) cancel_->sleep_for(std::chrono::milliseconds(5));
      }
    }
    // The position stays at the end, so further calls give the same answer.
    return std::nullopt;
  }

 private:
  std::vector<ScriptStep> steps_;
  std::size_t next_ = 0;
  std::optional<base::CancelToken> cancel_;
};

// One call of the provider: a failure to open, or the stream's steps.
using ScriptedReply = std::variant<llm::LlmError, std::vector<ScriptStep>>;

// Plays one scripted reply per call, in order, and keeps what each call got.
class ScriptedProvider final : public llm::LlmProvider {
 public:
  void add(ScriptedReply reply) {
    // The lock lets a test add replies or read the records while the agent calls stream() on
    // another thread.
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
  }
  // Returned by value, so the test holds a snapshot that later calls do not change.
  [[nodiscard]] std::vector<llm::Context> contexts() const {
    std::lock_guard lock(mutex_);
    return contexts_;
  }
  [[nodiscard]] std::vector<llm::StreamOptions> options() const {
    std::lock_guard lock(mutex_);
    return options_;
  }
  [[nodiscard]] std::string name() const override { return "scripted"; }
  [[nodiscard]] std::expected<llm::EventStreamPtr, llm::LlmError> stream(
      const llm::Model&, const llm::Context& context,
      const llm::StreamOptions& options) const override {
    std::lock_guard lock(mutex_);
    // Recorded before the script is consulted, so calls that fail to open, or that find the script
    // empty, show up in the records too.
    contexts_.push_back(context);
    options_.push_back(options);
    // A call beyond the script gets an error at once instead of waiting for a reply that may never
    // be added.
    if (replies_.empty()) return std::unexpected(llm::LlmError::provider("script exhausted"));
    ScriptedReply reply = std::move(replies_.front());
    replies_.pop_front();
    if (auto* error = std::get_if<llm::LlmError>(&reply)) return std::unexpected(*error);
    // The stream owns its steps and takes the token of this very call, so it is read without the
    // provider's lock, and a wait step does not block other calls.
    return std::make_unique<ScriptedStream>(std::get<std::vector<ScriptStep>>(std::move(reply)),
                                            options.cancel_token);
  }

 private:
  // Mutable because stream() is const in the interface, yet has to take a reply off the queue and
  // record the call.
  mutable std::mutex mutex_;
  mutable std::deque<ScriptedReply> replies_;
  mutable std::vector<llm::Context> contexts_;
  mutable std::vector<llm::StreamOptions> options_;
};

// Items of a reply written by hand.
inline llm::AssistantMessage partial_with(std::vector<llm::ContentBlock> content = {}) {
  llm::AssistantMessage partial;
  partial.content = std::move(content);
  return partial;
}
inline ScriptStep stream_start() { return StreamItem(StreamEvent::Start{partial_with()}); }
// The partial stays empty because the loop's consumer builds the reply from the index and the
// delta. Pieces sharing an index and a kind end up in one block.
inline ScriptStep text_delta(std::string delta, std::uint64_t index = 0) {
  return StreamItem(StreamEvent::TextDelta{index, std::move(delta), partial_with()});
}
inline ScriptStep thinking_delta(std::string delta, std::uint64_t index = 0) {
  return StreamItem(StreamEvent::ThinkingDelta{index, std::move(delta), partial_with()});
}
// The message carries no content, so the reply's text has to come from the deltas before it. The
// reason is set in the message as well, since the consumer reads it there.
inline ScriptStep done(llm::StopReason reason = llm::StopReason::Stop) {
  llm::AssistantMessage message = partial_with();
  message.stop_reason = reason;
  return StreamItem(StreamEvent::Done{reason, std::move(message)});
}
// ToolCallStart, one delta with the argument text, ToolCallEnd, at `index`.
inline std::vector<ScriptStep> tool_call(std::string id, std::string name, llm::JsonValue args,
                                         std::uint64_t index) {
  // Empty text blocks fill the places before the call, because the consumer looks for it at
  // content[index]: an index of 2 gives two fillers and then the call.
  std::vector<llm::ContentBlock> content(index + 1, llm::ContentBlock::Text{"", std::nullopt});
  // The partial shows the call with empty arguments; the full ones come as text in the delta and
  // as a value in the end item.
  content[index] = llm::ContentBlock::ToolCall{id, name, llm::JsonValue::object(), std::nullopt};
  llm::AssistantMessage partial = partial_with(content);
  return {StreamItem(StreamEvent::ToolCallStart{index, partial}),
          StreamItem(StreamEvent::ToolCallDelta{index, args.dump(), partial}),
          StreamItem(StreamEvent::ToolCallEnd{index, llm::ToolCall{id, name, args}, partial})};
}
// Takes its parts by value so that the steps can be moved out, and keeps their order, which is the
// order in which the stream plays them.
inline std::vector<ScriptStep> concat(std::vector<std::vector<ScriptStep>> parts) {
  std::vector<ScriptStep> all;
  for (auto& part : parts) {
    for (auto& step : part) all.push_back(std::move(step));
  }
  return all;
}

// A tool whose execute runs `body`.
class FunctionTool final : public agent::AgentTool {
 public:
  using Body = std::function<std::expected<agent::AgentToolResult, agent::ToolError>(
      const llm::JsonValue& args, const base::CancelToken& token)>;
  FunctionTool(std::string name, Body body) : name_(std::move(name)), body_(std::move(body)) {}

  [[nodiscard]] std::string debug_text() const override { return "FunctionTool " + name_; }
  [[nodiscard]] std::string name() const override { return name_; }
  [[nodiscard]] std::string label() const override { return name_; }
  [[nodiscard]] std::string description() const override { return "Test tool " + name_; }
  [[nodiscard]] const llm::JsonValue& parameters() const override { return parameters_; }
  // The call id and the update callback are dropped. The body sees the arguments and the token, so
  // a test can have a tool react to cancellation.
  [[nodiscard]] std::expected<agent::AgentToolResult, agent::ToolError> execute(
      std::string, llm::JsonValue arguments, base::CancelToken token,
      std::optional<agent::ToolUpdateCallback>) const override {
    return body_(arguments, token);
  }

 private:
  std::string name_;
  Body body_;
  // A schema that asks for an object and names no properties.
  llm::JsonValue parameters_ = {{"type", "object"}};
};

// Sets the content only; the other fields keep their defaults.
inline agent::AgentToolResult text_result(std::string text) {
  agent::AgentToolResult result;
  result.content.emplace_back(llm::ContentBlock::Text{std::move(text), std::nullopt});
  return result;
}

// Every event up to and including AgentEnd (or the stream's end, or a second
// without news).
inline std::vector<agent::AgentEvent> collect_run(agent::EventSubscription& subscription) {
  std::vector<agent::AgentEvent> events;
  for (;;) {
    // The limit of five seconds starts anew with each event, so it bounds the silence between
    // events and not the length of the run.
    auto event = subscription.recv_for(std::chrono::seconds(5));
    // The events so far are returned without any sign of the timeout, so a test that needs a
    // complete run should look for AgentEnd at the end.
    if (!event) return events;
    events.push_back(std::move(*event));
    if (events.back().is<agent::AgentEvent::AgentEnd>()) return events;
  }
}

// Reduces a run to its names, so that a test can compare the whole order of events in one
// expectation.
inline std::vector<std::string> event_names(const std::vector<agent::AgentEvent>& events) {
  std::vector<std::string> names;
  for (const auto& event : events) names.emplace_back(agent::agent_event_name(event));
  return names;
}

// A user message of one text block.
inline llm::Message user(std::string text) {
  llm::Message message;
  message.role = llm::Role::User;
  message.content.emplace_back(llm::ContentBlock::Text{std::move(text), std::nullopt});
  return message;
}

// The text of a message's first block, or "<not text>".
inline std::string first_text(const llm::Message& message) {
  // at() throws for a message without content, so the test fails there instead of reading past the
  // end.
  const auto* text = message.content.at(0).get_if<llm::ContentBlock::Text>();
  return text ? text->text : std::string("<not text>");
}

}  // namespace vorl::testing
