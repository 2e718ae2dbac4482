// Preparation of a model call and consumption of its stream.
#include "agent/stream_response.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/internal/log.hpp"
#include "agent/internal/messages.hpp"
#include "agent/internal/stream_open.hpp"
#include "agent/reply_assembly.hpp"
#include "agent/text_tool_calls.hpp"
#include "base/rfc3339.hpp"

namespace vorl::agent {
namespace {

using internal::assistant_message;
using llm::StreamEvent;

// Carries out one model call: turns the agent's context into a provider request, opens the stream
// with retries, then folds its items into a reply while pushing progress events. The request is
// prepared once, before opening, and a Consumer made for the opened stream reads it until it
// finishes, fails, ends early or is cancelled. Only a finished reply is appended to the
// conversation; a cancelled one goes to the caller without being stored.
std::pair<llm::Context, llm::StreamOptions> prepare(const AgentContext& context,
                                                    const AgentLoopConfig& config,
                                                    const base::CancelToken& cancel) {
  // A copy, so what the rewrite drops or changes affects this request and not the stored
  // conversation.
  MessageList messages = context.messages;
  if (config.rewrite_context) messages = (*config.rewrite_context)(std::move(messages), cancel);
  llm::Context provider_context;
  // Runs after the rewrite, so it converts the rewritten list. Unlike the rewrite and the key
  // lookup it is called without a check, so the configuration must supply it.
  provider_context.messages = (*config.to_provider_messages)(std::move(messages));
  provider_context.system_prompt = context.system_prompt;
  std::vector<llm::ToolDefinition> tools;
  tools.reserve(context.tools.size());
  for (const AgentToolHandle& tool : context.tools) {
    tools.push_back(llm::ToolDefinition{tool->name(), tool->description(), tool->parameters()});
  }
  provider_context.tools = std::move(tools);

  llm::StreamOptions options;
  // A lookup, when set, replaces the fixed key altogether and is asked again for each model call,
  // so the key may change between calls.
  options.api_key =
      config.api_key_lookup ? (*config.api_key_lookup)(config.model.provider) : config.api_key;
  options.session_id = config.session_id;
  options.temperature = config.temperature;
  options.max_tokens = config.max_tokens;
  // The provider gets the same token that run() checks, so a stream can cut its own waiting short.
  options.cancel_token = cancel;
  options.thinking_level = config.thinking_level;
  return {std::move(provider_context), std::move(options)};
}

// Reads one opened stream to its end.
class Consumer {
 public:
  // A completed reply is appended to `conversation`; `model` names the
  // reply that a cancellation cuts short.
  Consumer(MessageList& conversation, const llm::Model& model, const base::CancelToken& cancel,
           const EventStream& events)
      : conversation_(conversation), model_(model), cancel_(cancel), events_(events),
        log_(internal::agent_log()) {}

  // Cancellation is noticed only when next() returns, so how soon it takes effect depends on the
  // stream.
  std::expected<llm::AssistantMessage, AgentError> run(llm::EventStream& stream) {
    for (;;) {
      auto item = stream.next();
      if (!item) return ended_early();
      // Checked before the item is looked at: once the token is cancelled, even a Done that has
      // just arrived is dropped and the reply counts as aborted.
      if (cancel_.is_cancelled()) return cancelled();
      if (!item->has_value()) {
        return std::unexpected(AgentError{AgentError::LlmRequestFailed{item->error().text()}});
      }
      // The item is an optional around an expected; the first star opens the one, the second the
      // other, both checked above. The reference is not const because finish() moves the message
      // out.
      StreamEvent& event = **item;
      if (auto* done = event.get_if<StreamEvent::Done>()) return finish(done->message);
      if (auto* error = event.get_if<StreamEvent::Error>()) return failed(error->error);
      handle(event);
    }
  }

  // How many call blocks at the end of the completed reply came from text.
  [[nodiscard]] std::size_t text_written_calls() const { return text_written_calls_; }

 private:
  // Done and Error never get here, since run() returns on them. For text, thinking and finished
  // calls the assembly is updated before the event goes out.
  void handle(const StreamEvent& event) {
    if (const auto* start = event.get_if<StreamEvent::Start>()) {
      log_->info("[LOOP] StreamEvent::Start received, partial content len: {}",
                 start->partial.content.size());
      start_message_ = start->partial;
      // Tells the closing methods that a MessageStart has already gone out.
      started_ = true;
      events_.push(AgentEvent::MessageStart{
          assistant_message(start->partial.content, start->partial.timestamp, std::nullopt)});
      log_->info("[LOOP] Sent MessageStart");
    } else if (const auto* text = event.get_if<StreamEvent::TextDelta>()) {
      log_->info("[LOOP] TextDelta received: content_index={}, delta_len={}", text->content_index,
                 text->delta.size());
      assembly_.add_text(text->content_index, text->delta);
      if (update(event)) log_->info("[LOOP] Sent MessageUpdate with TextDelta");
    } else if (const auto* thinking = event.get_if<StreamEvent::ThinkingDelta>()) {
      log_->info("[LOOP] ThinkingDelta received: content_index={}, delta_len={}",
                 thinking->content_index, thinking->delta.size());
      assembly_.add_thinking(thinking->content_index, thinking->delta);
      if (update(event)) log_->info("[LOOP] Sent MessageUpdate with ThinkingDelta");
    } else if (const auto* call_start = event.get_if<StreamEvent::ToolCallStart>()) {
      log_->info("[LOOP] ToolCallStart received: content_index={}", call_start->content_index);
      // The event itself brings only an index, so the id and name are read from the partial reply;
      // if no call stands there, nothing is announced.
      if (const auto* call = partial_call(call_start->partial, call_start->content_index)) {
        events_.push(AgentEvent::ToolCallStart{call->id, call->name});
        log_->info("[LOOP] Sent ToolCallStart for tool {}", call->name);
      }
    } else if (const auto* delta = event.get_if<StreamEvent::ToolCallDelta>()) {
      tool_call_delta(*delta);
    } else if (const auto* call_end = event.get_if<StreamEvent::ToolCallEnd>()) {
      const llm::ToolCall& call = call_end->tool_call;
      log_->info("[LOOP] ToolCallEnd received: tool_name={}", call.name);
      events_.push(AgentEvent::ToolCallEnd{call.id, call.arguments, false});
      // The call joins the reply only now that its arguments are complete; the chunks before it
      // were passed on as events and not collected.
      assembly_.add_tool_call(call);
      if (update(event)) log_->info("[LOOP] Sent MessageUpdate with ToolCallEnd");
    }
    // TextStart, TextEnd, ThinkingStart and ThinkingEnd carry nothing new.
  }

  void tool_call_delta(const StreamEvent::ToolCallDelta& delta) {
    log_->info("[LOOP] ToolCallDelta received: content_index={}, delta_len={}", delta.content_index,
               delta.delta.size());
    const auto* call = partial_call(delta.partial, delta.content_index);
    // Without the call there is no id to send the chunk under. Dropping it costs the reply
    // nothing, as ToolCallEnd brings the whole arguments.
    if (!call) {
      log_->warn("[LOOP] ToolCallDelta: content_index {} not found in partial",
                 delta.content_index);
      return;
    }
    events_.push(AgentEvent::ToolCallChunk{call->id, delta.delta});
    log_->info("[LOOP] Sent ToolCallChunk for tool {}", call->id);
  }

  // An index past the end and a block of another kind both give null, so callers need a single
  // check.
  static const llm::ContentBlock::ToolCall* partial_call(const llm::AssistantMessage& partial,
                                                         std::uint64_t index) {
    if (index >= partial.content.size()) return nullptr;
    return partial.content[index].get_if<llm::ContentBlock::ToolCall>();
  }

  // Every update carries the reply as of the last Start; none before one.
  bool update(const StreamEvent& event) {
    if (!start_message_) return false;
    events_.push(AgentEvent::MessageUpdate{*start_message_, event});
    return true;
  }

  // Supplies the missing MessageStart when the stream ended before its Start event, so listeners
  // do not get an end without a beginning.
  void close_with(const llm::Message& message) {
    if (!started_) events_.push(AgentEvent::MessageStart{message});
    events_.push(AgentEvent::MessageEnd{message});
  }

  std::expected<llm::AssistantMessage, AgentError> finish(llm::AssistantMessage& done) {
    log_->info("[LOOP] Done received, stop_reason: {}", llm::display_name(done.stop_reason));
    // Must come before the copy below, or the signatures would be missing from both the stored
    // message and the returned reply.
    assembly_.carry_signatures(done.content);
    // The blocks come from the assembly and not from `done`, whose content is used for signatures
    // only; a Done with an empty message still gives the full reply.
    std::vector<llm::ContentBlock> content = assembly_.content();
    for (llm::ToolCall& call : parse_text_tool_calls(content)) {
      content.emplace_back(llm::ContentBlock::ToolCall{std::move(call.id), std::move(call.name),
                                                       std::move(call.arguments), std::nullopt});
      // These calls go behind all streamed blocks, so the count is enough to find them: with two
      // streamed calls and one from text, it is 1 and means the last block.
      ++text_written_calls_;
    }
    // Takes a copy of the content, which is needed again for the returned reply.
    llm::Message message = assistant_message(content, done.timestamp, std::nullopt);
    close_with(message);
    conversation_.push_back(std::move(message));
    // Keeps the stop reason and the other fields of the provider's message and replaces only the
    // content. The timestamp and signatures had to be read before this move.
    llm::AssistantMessage result = std::move(done);
    result.content = std::move(content);
    const auto calls = std::ranges::count_if(result.content, [](const llm::ContentBlock& block) {
      return block.is<llm::ContentBlock::ToolCall>();
    });
    log_->info("[LOOP] stream_assistant_response returning, tool_calls: {}", calls);
    return result;
  }

  // The closing message holds the error text alone, without the pieces received so far: an error
  // of "busy" shows as "[Error] busy". A missing text counts as empty.
  std::expected<llm::AssistantMessage, AgentError> failed(const llm::AssistantMessage& error) {
    std::string text = error.error_message.value_or("");
    std::vector<llm::ContentBlock> content;
    content.emplace_back(llm::ContentBlock::Text{"[Error] " + text, std::nullopt});
    close_with(assistant_message(std::move(content), base::utc_now(), true));
    return std::unexpected(AgentError{AgentError::LlmRequestFailed{std::move(text)}});
  }

  // Unlike failed(), this closes the message with the pieces that did arrive, though the caller
  // still gets an error.
  std::expected<llm::AssistantMessage, AgentError> ended_early() {
    close_with(assistant_message(assembly_.content(), base::utc_now(), true));
    return std::unexpected(AgentError{AgentError::LlmRequestFailed{"Stream ended unexpectedly"}});
  }

  // Gives the caller a reply and not an error, so cancellation has to be recognised by the Aborted
  // stop reason. No Done has arrived to describe the reply, so its api, provider and model come
  // from the configured model.
  std::expected<llm::AssistantMessage, AgentError> cancelled() {
    log_->info("[LOOP] Stream cancelled by user, exiting stream_assistant_response");
    llm::AssistantMessage reply;
    reply.content = assembly_.content();
    reply.api = model_.api;
    reply.provider = model_.provider;
    reply.model = model_.id;
    reply.stop_reason = llm::StopReason::Aborted;
    reply.error_message = "Cancelled by user";
    reply.timestamp = base::utc_now();
    // close_with() would send one message for both events; here the start and the end differ in
    // their last argument.
    if (!started_) {
      events_.push(AgentEvent::MessageStart{
          assistant_message(reply.content, reply.timestamp, std::nullopt)});
    }
    events_.push(AgentEvent::MessageEnd{assistant_message(reply.content, reply.timestamp, true)});
    return reply;
  }

  // The references must outlive the consumer, which holds because it lives inside a single call of
  // stream_assistant_response.
  MessageList& conversation_;
  const llm::Model& model_;
  const base::CancelToken& cancel_;
  const EventStream& events_;
  std::shared_ptr<spdlog::logger> log_;
  // From here on the members belong to one reply and are never reset, so each stream needs a
  // Consumer of its own.
  ReplyAssembly assembly_;
  bool started_ = false;
  std::optional<llm::AssistantMessage> start_message_;
  std::size_t text_written_calls_ = 0;
};

}  // namespace

std::expected<llm::AssistantMessage, AgentError> stream_assistant_response(
    AgentContext& context, const AgentLoopConfig& config, const base::CancelToken& cancel,
    const EventStream& events, std::size_t* text_written_calls) {
  internal::agent_log()->info("[LOOP] stream_assistant_response called, context.messages.len(): {}",
                              context.messages.size());
  auto [provider_context, options] = prepare(context, config, cancel);
  auto stream = internal::open_with_retries(config, provider_context, options, cancel);
  // No message was begun, so neither MessageStart nor MessageEnd is pushed here.
  if (!stream) return std::unexpected(std::move(stream.error()));
  // The consumer appends to the caller's own message list; the request was built from a copy and
  // does not see the new reply.
  Consumer consumer(context.messages, config.model, cancel, events);
  // Retries cover the opening only; a failure while reading goes straight back to the caller.
  auto reply = consumer.run(**stream);
  // Only finish() raises the count, so any other outcome of run() stores 0. A failed opening
  // returns earlier and leaves the caller's variable as it was.
  if (text_written_calls) *text_written_calls = consumer.text_written_calls();
  return reply;
}

}  // namespace vorl::agent
