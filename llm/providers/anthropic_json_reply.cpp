// The non-streamed Messages reply.
#include "llm/providers/anthropic_json_reply.hpp"

#include <deque>
#include <utility>

#include "base/json/value.hpp"
#include "base/log.hpp"
#include "base/rfc3339.hpp"
#include "llm/item_stream.hpp"
#include "llm/providers/service_error.hpp"
#include "llm/providers/tool_calls.hpp"
#include "llm/usage.hpp"

namespace vorl::llm::providers {
namespace {

// Parses a reply that arrived as one JSON document, builds the assistant message from it, and
// replays that message as a queue of stream events. Callers that consume events therefore need no
// second path for unstreamed replies. The small readers at the top treat a missing or wrongly
// typed member as absent, so an odd reply gives a poorer message rather than a failure; an
// unreadable body or invalid JSON is what yields an error.
constexpr std::string_view kJsonReplyLog = "vorl_ai_llm::providers::anthropic";

// Null means the key is missing or the value is no object. A key whose value is JSON null still
// gives a pointer, so callers check the type themselves. The pointer refers into the object passed
// in and lives no longer than it does.
const JsonValue* member(const JsonValue& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string text_member(const JsonValue& object, std::string_view key) {
  const JsonValue* value = member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// A non-negative integer's low 32 bits; anything else counts 0.
std::uint32_t count_member(const JsonValue& usage, std::string_view key, std::string_view own_key) {
  const JsonValue* value = member(usage, key);
  // The second name is tried when the first is absent, not when it is unusable: {"input_tokens":
  // null, "input": 5} counts 0.
  if (!value) value = member(usage, own_key);
  if (!value || !value->is_number_unsigned()) return 0;
  return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

// A block of an unknown type, or a text or thinking block without a string body, gives nullopt and
// is left out of the message.
std::optional<ContentBlock> block_from_json(const JsonValue& block) {
  std::string type = text_member(block, "type");
  // A thinking block keeps its body under "thinking", not "text".
  const JsonValue* text = member(block, type == "thinking" ? "thinking" : "text");
  if ((type == "text" || type == "thinking") && text && text->is_string()) {
    if (type == "text") return ContentBlock::Text{text->get<std::string>(), std::nullopt};
    // The signature goes back with the thinking when the turn continues.
    std::optional<std::string> signature;
    if (std::string sig = text_member(block, "signature"); !sig.empty()) signature = std::move(sig);
    return ContentBlock::Thinking{text->get<std::string>(), std::move(signature)};
  }
  if (type != "tool_use") return std::nullopt;
  ToolCallBuffer buffer{text_member(block, "id"), text_member(block, "name"), {}, {}};
  const JsonValue* input = member(block, "input");
  // A missing or null input becomes {}, so a call without arguments still carries an object.
  return ContentBlock::ToolCall{final_tool_call_id(buffer, "toolu_"),
                                buffer.name.empty() ? std::string("unknown_tool") : buffer.name,
                                input && !input->is_null() ? *input : JsonValue::object(),
                                std::nullopt};
}

// Reasons not listed here, and a missing one, count as a normal stop; "end_turn" is such a case.
StopReason stop_reason_of(const JsonValue& reply) {
  std::string reason = text_member(reply, "stop_reason");
  if (reason == "max_tokens") return StopReason::Length;
  if (reason == "tool_use") return StopReason::ToolUse;
  if (reason == "refusal") return StopReason::Error;
  return StopReason::Stop;
}

std::optional<std::string> refusal_explanation(const JsonValue& reply) {
  const JsonValue* details = member(reply, "stop_details");
  const JsonValue* explanation = details ? member(*details, "explanation") : nullptr;
  if (!explanation || !explanation->is_string()) return std::nullopt;
  return explanation->get<std::string>();
}

// The three events of a block are made at once, so the single delta holds the whole text and the
// message sent along is already the finished one. An empty text still gets its start, delta and
// end.
void push_block_events(std::size_t index, const ContentBlock& block, const AssistantMessage& message,
                       std::deque<StreamItem>& out) {
  if (const auto* text = block.get_if<ContentBlock::Text>()) {
    out.push_back(StreamEvent::TextStart{index});
    out.push_back(StreamEvent::TextDelta{index, text->text, message});
    out.push_back(StreamEvent::TextEnd{index, text->text, message});
  } else if (const auto* thinking = block.get_if<ContentBlock::Thinking>()) {
    out.push_back(StreamEvent::ThinkingStart{index});
    out.push_back(StreamEvent::ThinkingDelta{index, thinking->thinking, message});
    out.push_back(StreamEvent::ThinkingEnd{index, thinking->thinking, message});
  } else if (const auto* call = block.get_if<ContentBlock::ToolCall>()) {
    out.push_back(StreamEvent::ToolCallStart{index, message});
    out.push_back(StreamEvent::ToolCallDelta{index, base::json::to_json_text(call->arguments), message});
    out.push_back(StreamEvent::ToolCallEnd{index, ToolCall{call->id, call->name, call->arguments}, message});
  }
}

}  // namespace

AssistantMessage message_from_json_reply(const JsonValue& reply, const Model& model) {
  AssistantMessage message;
  message.api = model.api;
  message.provider = model.provider;
  message.model = model.id;
  if (const JsonValue* content = member(reply, "content"); content && content->is_array()) {
    for (const JsonValue& block : *content) {
      // Dropped blocks leave no gap in the numbering: text, an unknown type and tool_use in the
      // reply become content 0 and 1, and the events use those indexes.
      if (auto kept = block_from_json(block)) message.content.push_back(std::move(*kept));
    }
  }
  if (const JsonValue* usage = member(reply, "usage")) {
    message.usage.input = count_member(*usage, "input_tokens", "input");
    message.usage.output = count_member(*usage, "output_tokens", "output");
    message.usage.cache_read = count_member(*usage, "cache_read_input_tokens", "cache_read");
    message.usage.cache_write = count_member(*usage, "cache_creation_input_tokens", "cache_write");
  }
  // Needs the four counts above to be in place, since it works on them together with the model's
  // prices.
  complete_usage(message.usage, model.cost);
  message.stop_reason = stop_reason_of(reply);
  if (message.stop_reason == StopReason::Error) message.error_message = refusal_text(refusal_explanation(reply));
  auto time = base::parse_rfc3339(text_member(reply, "timestamp"));
  message.timestamp = time ? *time : base::utc_now();
  return message;
}

EventStreamPtr events_of_complete_message(AssistantMessage message) {
  std::deque<StreamItem> items;
  if (!message.content.empty()) items.push_back(StreamEvent::Start{message});
  for (std::size_t i = 0; i < message.content.size(); ++i) {
    push_block_events(i, message.content[i], message, items);
  }
  // Copied out because the message is moved into the closing event. That move has to stay last:
  // the Start and block events above still read the message.
  StopReason reason = message.stop_reason;
  if (reason == StopReason::Error) {
    items.push_back(StreamEvent::Error{reason, std::move(message)});
  } else {
    items.push_back(StreamEvent::Done{reason, std::move(message)});
  }
  return std::make_unique<ItemStream>(std::move(items));
}

std::expected<EventStreamPtr, LlmError> read_non_streamed_reply(base::http::Response& response,
                                                                const Model& model) {
  auto text = response.read_text();
  if (!text) return std::unexpected(LlmError::http(text.error().message));
  // Logged before parsing, so a body that turns out not to be JSON can still be seen in the log.
  base::log::get(kJsonReplyLog)->info("[LLM Response] Non-stream raw body: {}", *text);
  auto reply = base::json::parse_json_value(*text);
  if (!reply) return std::unexpected(LlmError::json(reply.error().to_string()));
  return events_of_complete_message(message_from_json_reply(*reply, model));
}

}  // namespace vorl::llm::providers
