// The run task and the loop of turns and tool calls.
#include "agent/agent_loop.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/internal/log.hpp"
#include "agent/internal/messages.hpp"
#include "agent/internal/tool_execution.hpp"
#include "agent/sanitize.hpp"
#include "agent/stream_response.hpp"
#include "agent/tool_results.hpp"
#include "base/json/value.hpp"
#include "base/rfc3339.hpp"
#include "base/utf8.hpp"

namespace vorl::agent {
namespace {

constexpr std::size_t kLoggedArgumentBytes = 100;

enum class TurnOutcome { Continue, Stop };

std::string logged_arguments(const llm::JsonValue& arguments) {
  std::string text = base::json::to_json_text(arguments);
  if (text.size() <= kLoggedArgumentBytes) return text;
  return std::string(base::truncate_utf8(text, kLoggedArgumentBytes)) + "...";
}

std::vector<llm::ToolCall> formal_calls(const llm::AssistantMessage& reply) {
  std::vector<llm::ToolCall> calls;
  for (const auto& block : reply.content) {
    if (const auto* call = block.get_if<llm::ContentBlock::ToolCall>()) {
      calls.push_back(llm::ToolCall{call->id, call->name, call->arguments});
    }
  }
  return calls;
}

class Loop {
 public:
  Loop(AgentContext& context, MessageList& new_messages, const AgentLoopConfig& config,
       const base::CancelToken& cancel, const EventStream& events)
      : context_(context), new_messages_(new_messages), config_(config), cancel_(cancel),
        events_(events), log_(internal::agent_log()) {}

  std::expected<void, AgentError> run() {
    pending_ = steering();
    for (;;) {
      if (cancel_.is_cancelled()) return cancelled();
      log_->info("[LOOP] Outer loop iteration, pending_messages: {}", pending_.size());
      has_more_tool_calls_ = true;
      steering_slot_.reset();
      while (has_more_tool_calls_ || !pending_.empty()) {
        auto outcome = turn();
        if (!outcome) return std::unexpected(std::move(outcome.error()));
        if (*outcome == TurnOutcome::Stop) return {};
      }
      MessageList follow_up = config_.next_follow_up_messages ? (*config_.next_follow_up_messages)()
                                                              : MessageList{};
      if (follow_up.empty()) return {};
      pending_ = std::move(follow_up);
    }
  }

 private:
  std::expected<void, AgentError> cancelled() {
    log_->info("Loop cancelled by user");
    return {};
  }

  MessageList steering() const {
    return config_.next_steering_messages ? (*config_.next_steering_messages)() : MessageList{};
  }

  // Reports a message and adds it to the conversation and the run's messages.
  void record(const llm::Message& message) {
    events_.push(AgentEvent::MessageStart{message});
    events_.push(AgentEvent::MessageEnd{message});
    context_.messages.push_back(message);
    new_messages_.push_back(message);
  }

  std::expected<TurnOutcome, AgentError> turn() {
    if (cancel_.is_cancelled()) {
      log_->info("Loop cancelled by user");
      return TurnOutcome::Stop;
    }
    log_->info("[LOOP] Inner loop, has_more_tool_calls: {}, pending_messages: {}",
               has_more_tool_calls_, pending_.size());
    if (first_turn_) {
      first_turn_ = false;
    } else {
      events_.push(AgentEvent::TurnStart{});
    }
    for (const llm::Message& message : pending_) record(message);
    pending_.clear();

    std::size_t extracted = 0;
    auto reply = stream_assistant_response(context_, config_, cancel_, events_, &extracted);
    if (!reply) return model_call_failed(std::move(reply.error()));
    new_messages_.push_back(
        internal::assistant_message(reply->content, reply->timestamp, std::nullopt));
    if (reply->stop_reason == llm::StopReason::Error ||
        reply->stop_reason == llm::StopReason::Aborted) {
      // A reply cut short may already hold whole tool calls: each is answered,
      // or the conversation could not be sent again.
      MessageList results;
      skip_from(formal_calls(*reply), 0, results, cancelled_tool_result);
      events_.push(AgentEvent::TurnEnd{*reply, std::move(results)});
      return TurnOutcome::Stop;
    }

    // Calls written as text are call blocks at the reply's end by now, so
    // they run after the formal ones.
    const std::vector<llm::ToolCall> calls = formal_calls(*reply);
    has_more_tool_calls_ = !calls.empty();
    log_->info("[LOOP] Tool call extraction: stop_reason={}, formal={}, extracted={}, has_more={}",
               llm::display_name(reply->stop_reason), calls.size() - extracted, extracted,
               has_more_tool_calls_);
    for (const llm::ToolCall& call : calls) {
      log_->info("[LOOP]   tool_call to execute: id={}, name={}, args={}", call.id, call.name,
                 logged_arguments(call.arguments));
    }
    MessageList results;
    execute_calls(calls, results);

    events_.push(AgentEvent::TurnEnd{*reply, results});
    if (steering_slot_) {
      pending_ = std::move(*steering_slot_);
      steering_slot_.reset();
    } else {
      pending_ = steering();
    }
    return TurnOutcome::Continue;
  }

  void execute_calls(const std::vector<llm::ToolCall>& calls, MessageList& results) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (cancel_.is_cancelled()) {
        log_->info("Tool execution cancelled by user");
        return skip_from(calls, i, results, cancelled_tool_result);
      }
      if (config_.next_steering_messages) {
        MessageList queued = (*config_.next_steering_messages)();
        if (!queued.empty()) {
          steering_slot_ = std::move(queued);
          return skip_from(calls, i, results, skipped_tool_result);
        }
      }
      execute_one(calls[i], results);
    }
  }

  void execute_one(const llm::ToolCall& call, MessageList& results) {
    events_.push(AgentEvent::ToolExecutionStart{call.id, call.name, call.arguments});
    log_->info("[LOOP] Tool execution starting: tool_name={}, tool_call_id={}", call.name, call.id);
    internal::ToolOutcome outcome = internal::execute_tool_call(context_.tools, call, cancel_);
    llm::JsonValue result = {{"content", outcome.text}, {"details", std::move(outcome.details)}};
    events_.push(
        AgentEvent::ToolExecutionEnd{call.id, call.name, std::move(result), outcome.is_error});
    llm::Message message = tool_result_message(call.id, call.name, std::move(outcome.text),
                                               outcome.is_error, std::move(outcome.images));
    results.push_back(message);
    record(message);
  }

  // Every call from `from` on gets a stand-in result, so each call is answered.
  void skip_from(const std::vector<llm::ToolCall>& calls, std::size_t from, MessageList& results,
                 llm::Message (*stand_in)(std::string_view, std::string_view)) {
    for (std::size_t i = from; i < calls.size(); ++i) {
      llm::Message message = stand_in(calls[i].id, calls[i].name);
      results.push_back(message);
      record(message);
    }
  }

  std::expected<TurnOutcome, AgentError> model_call_failed(AgentError error) {
    const std::string text = fmt_agent_error(error);
    if (is_tool_call_sequence_error(text)) {
      log_->warn("[LOOP] Tool call sequence error detected, sanitizing messages and retrying");
      MessageList sanitized = sanitize_messages(context_.messages);
      if (sanitized.size() < context_.messages.size()) {
        log_->info("[LOOP] Sanitized {} messages -> {} messages", context_.messages.size(),
                   sanitized.size());
        context_.messages = std::move(sanitized);
        log_->info("[LOOP] Retrying after sanitization");
        return TurnOutcome::Continue;
      }
      log_->warn("[LOOP] Sanitization did not remove any messages, returning error");
    }
    const llm::Timestamp now = base::utc_now();
    llm::ContentBlock block = llm::ContentBlock::Text{"[Error] " + text, std::nullopt};
    llm::Message message = internal::assistant_message({block}, now, true);
    context_.messages.push_back(message);
    new_messages_.push_back(std::move(message));

    llm::AssistantMessage reply;
    reply.content = {std::move(block)};
    reply.api = llm::Api::DeepSeekChat;
    reply.stop_reason = llm::StopReason::Error;
    reply.error_message = text;
    reply.timestamp = now;
    events_.push(AgentEvent::TurnEnd{std::move(reply), {}});
    return std::unexpected(std::move(error));
  }

  AgentContext& context_;
  MessageList& new_messages_;
  const AgentLoopConfig& config_;
  const base::CancelToken& cancel_;
  const EventStream& events_;
  std::shared_ptr<spdlog::logger> log_;
  MessageList pending_;
  std::optional<MessageList> steering_slot_;
  bool has_more_tool_calls_ = true;
  bool first_turn_ = true;
};

void run_agent_loop_task(const MessageList& prompts, AgentContext& context,
                         const AgentLoopConfig& config, const base::CancelToken& cancel,
                         const EventStream& events) {
  events.push(AgentEvent::AgentStart{});
  events.push(AgentEvent::TurnStart{});
  for (const llm::Message& prompt : prompts) {
    events.push(AgentEvent::MessageStart{prompt});
    events.push(AgentEvent::MessageEnd{prompt});
  }
  MessageList new_messages = prompts;
  auto outcome = run_loop(context, new_messages, config, cancel, events);
  std::optional<std::string> error;
  if (!outcome) error = fmt_agent_error(outcome.error());
  events.push(AgentEvent::AgentEnd{std::move(new_messages), std::move(error)});
}

}  // namespace

std::expected<void, AgentError> run_loop(AgentContext& context, MessageList& new_messages,
                                         const AgentLoopConfig& config,
                                         const base::CancelToken& cancel,
                                         const EventStream& events) {
  return Loop(context, new_messages, config, cancel, events).run();
}

AgentRun agent_loop(MessageList prompts, AgentContext context, AgentLoopConfig config,
                    base::CancelToken cancel) {
  EventStream events;
  EventSubscription subscription = events.subscribe();
  std::jthread thread([prompts = std::move(prompts), context = std::move(context),
                       config = std::move(config), cancel, events]() mutable {
    run_agent_loop_task(prompts, context, config, cancel, events);
  });
  return AgentRun{std::move(events), std::move(subscription), std::move(thread)};
}

}  // namespace vorl::agent
