// Messages request bodies.
#include "llm/providers/anthropic_request.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorl::llm::providers {
namespace {

// Turns a context and its options into the JSON body of a Messages request, and a base URL into
// the endpoint. The token limits are settled first, because whether thinking ends up on decides
// how earlier thinking is sent back and whether the temperature may be included. The messages are
// then regrouped into turns of content blocks, and the turns and tools are written out as JSON.
// The inputs are only read, and no state is kept between requests.
constexpr std::uint32_t kThinkingHeadroom = 1024;
// A budget that has to shrink below this turns thinking off instead of being sent.
constexpr std::uint32_t kMinimumBudget = 1024;
constexpr std::uint32_t kDefaultMaxTokens = 4096;

JsonValue text_block(std::string text) { return JsonValue{{"text", std::move(text)}, {"type", "text"}}; }

JsonValue image_block(const ContentBlock::Image& image) {
  return JsonValue{
      {"source", {{"data", image.data}, {"media_type", image.mime_type}, {"type", "base64"}}},
      {"type", "image"}};
}

// The blocks of any message but the assistant's tool calls.
void append_plain_block(const ContentBlock& block, std::vector<JsonValue>& out) {
  // An empty text adds nothing, which can leave a whole turn empty for the caller to drop.
  // Thinking takes the last branch as tagged text, so even an empty one yields a block.
  if (const auto* text = block.get_if<ContentBlock::Text>()) {
    if (!text->text.empty()) out.push_back(text_block(text->text));
  } else if (const auto* image = block.get_if<ContentBlock::Image>()) {
    out.push_back(image_block(*image));
  } else {
    out.push_back(text_block(content_block_to_text(block)));
  }
}

JsonValue tool_use_block(const ContentBlock::ToolCall& call) {
  return JsonValue{{"id", call.id}, {"input", call.arguments}, {"name", call.name}, {"type", "tool_use"}};
}

// An empty signature counts as none, and such thinking goes out as text.
const ContentBlock::Thinking* signed_thinking(const ContentBlock& block) {
  const auto* thinking = block.get_if<ContentBlock::Thinking>();
  return thinking && thinking->signature && !thinking->signature->empty() ? thinking : nullptr;
}

// With `signed_thinking_back`, thinking that carries the service's signature
// goes back as a "thinking" block, and the turn takes the order the service
// wrote it in: thinking, then text, then tool use.
AnthropicTurn assistant_turn(const Message& message, bool signed_thinking_back) {
  // In signed mode the blocks are sorted into three groups and joined at the end: a call, signed
  // thinking and a text come out as thinking, text, call. Unsigned thinking stays with the texts.
  // Otherwise the blocks keep their stored order.
  AnthropicTurn turn{"assistant", {}};
  std::vector<JsonValue> thinking;
  std::vector<JsonValue> calls;
  for (const ContentBlock& block : message.content) {
    if (const auto* call = block.get_if<ContentBlock::ToolCall>()) {
      (signed_thinking_back ? calls : turn.content).push_back(tool_use_block(*call));
    } else if (const auto* signed_block = signed_thinking_back ? signed_thinking(block) : nullptr) {
      thinking.push_back(JsonValue{{"signature", *signed_block->signature},
                                   {"thinking", signed_block->thinking},
                                   {"type", "thinking"}});
    } else {
      append_plain_block(block, turn.content);
    }
  }
  if (!signed_thinking_back) return turn;
  thinking.insert(thinking.end(), turn.content.begin(), turn.content.end());
  thinking.insert(thinking.end(), calls.begin(), calls.end());
  turn.content = std::move(thinking);
  return turn;
}

// Reads tool_call_id without a check, so the caller must have passed the message through
// is_answer_to_call first.
JsonValue tool_result_block(const Message& message) {
  std::vector<JsonValue> content;
  for (const ContentBlock& block : message.content) append_plain_block(block, content);
  JsonValue out{{"is_error", message.is_error.value_or(false)},
                {"tool_use_id", *message.tool_call_id},
                {"type", "tool_result"}};
  // A result whose texts were all empty goes without the "content" key rather than with an empty
  // list.
  if (!content.empty()) out["content"] = std::move(content);
  return out;
}

bool is_answer_to_call(const Message& message) {
  return message.role == Role::ToolResult && message.tool_call_id.has_value();
}

// Where the turn under way began: after the last message that becomes a
// plain user turn. Its assistant turns are the ones still answering tool
// results.
std::size_t current_cycle_start(const std::vector<Message>& messages) {
  // Walks back from the end and returns the index after the plain message. For user, assistant,
  // result, assistant it gives 1, so both assistant turns are in the cycle. With a plain message
  // last it gives the size, and no assistant turn qualifies.
  for (std::size_t i = messages.size(); i > 0; --i) {
    const Message& message = messages[i - 1];
    if (message.role != Role::Assistant && !is_answer_to_call(message)) return i;
  }
  return 0;
}

}  // namespace

AnthropicConversation convert_messages_anthropic(const Context& context, bool thinking_on) {
  AnthropicConversation out;
  out.system = context.system_prompt;
  // With thinking off the start lies past the last index, so the test i >= cycle below fails for
  // each message.
  const std::size_t cycle = thinking_on ? current_cycle_start(context.messages) : context.messages.size();
  bool last_was_result = false;
  for (std::size_t i = 0; i < context.messages.size(); ++i) {
    const Message& message = context.messages[i];
    if (is_answer_to_call(message)) {
      // While last_was_result holds, the last turn in the output is the user turn that collects
      // results, which is why back() may be appended to.
      if (!last_was_result) out.messages.push_back(AnthropicTurn{"user", {}});
      out.messages.back().content.push_back(tool_result_block(message));
      last_was_result = true;
      continue;
    }
    last_was_result = false;
    AnthropicTurn turn;
    if (message.role == Role::Assistant) {
      turn = assistant_turn(message, i >= cycle);
    } else {
      turn.role = "user";
      for (const ContentBlock& block : message.content) append_plain_block(block, turn.content);
    }
    if (!turn.content.empty()) out.messages.push_back(std::move(turn));
  }
  return out;
}

void tools_to_anthropic(const std::vector<ToolDefinition>& tools, std::vector<AnthropicTool>& out) {
  for (const ToolDefinition& tool : tools) {
    out.push_back(AnthropicTool{tool.name, tool.description, tool.parameters});
  }
}

JsonValue anthropic_tool_to_value(const AnthropicTool& tool) {
  return JsonValue{{"name", tool.name},
                   {"description", tool.description},
                   {"input_schema", tool.input_schema}};
}

JsonValue anthropic_thinking_to_value(const AnthropicThinking& thinking) {
  return JsonValue{{"type", thinking.type}, {"budget_tokens", thinking.budget_tokens}};
}

JsonValue anthropic_turn_to_value(const AnthropicTurn& turn) {
  // Starts as an array so that a turn without blocks is written as [] and not null.
  JsonValue content = JsonValue::array();
  for (const JsonValue& block : turn.content) content.push_back(block);
  return JsonValue{{"role", turn.role}, {"content", std::move(content)}};
}

std::uint32_t thinking_budget_tokens(ThinkingLevel level) {
  switch (level) {
    case ThinkingLevel::Minimal: return 1024;
    case ThinkingLevel::Low: return 2048;
    case ThinkingLevel::Medium: return 4096;
    case ThinkingLevel::High: return 8192;
    case ThinkingLevel::Xhigh: return 16384;
  }
  // Reached by a value outside the cases above; a level added to the enum but not here would get
  // this smallest budget.
  return 1024;
}

TokenLimits settle_token_limits(std::optional<std::uint32_t> requested,
                                std::optional<ThinkingLevel> level,
                                std::uint32_t model_max_output) {
  TokenLimits out;
  out.max_tokens = requested.value_or(kDefaultMaxTokens);
  // Without a level the requested limit stands as it is, and the model's maximum is not applied.
  if (!level) return out;
  std::uint32_t budget = thinking_budget_tokens(*level);
  std::uint32_t wanted = budget + kThinkingHeadroom;
  if (model_max_output > 0) wanted = std::min(wanted, model_max_output);
  // A larger limit from the caller wins even over the model's maximum, which caps just the growth
  // made for thinking.
  out.max_tokens = std::max(out.max_tokens, wanted);
  if (budget + kThinkingHeadroom > out.max_tokens) {
    // The comparison guards the unsigned subtraction: a limit of 800 would otherwise wrap to
    // 4294967072 instead of giving 0.
    budget = out.max_tokens > kThinkingHeadroom ? out.max_tokens - kThinkingHeadroom : 0;
  }
  if (budget >= kMinimumBudget) out.thinking = AnthropicThinking{"enabled", budget};
  return out;
}

JsonValue build_anthropic_body(const Model& model, const Context& context,
                               const StreamOptions& options) {
  TokenLimits limits = settle_token_limits(options.max_tokens, options.thinking_level, model.max_tokens);
  // Goes by the settled limits, not by the requested level, because thinking may have been dropped
  // for lack of room.
  AnthropicConversation conversation = convert_messages_anthropic(context, limits.thinking.has_value());
  JsonValue body = JsonValue::object();
  body["model"] = model.id;
  JsonValue messages = JsonValue::array();
  for (const AnthropicTurn& turn : conversation.messages) messages.push_back(anthropic_turn_to_value(turn));
  body["messages"] = std::move(messages);
  body["stream"] = true;
  body["max_tokens"] = limits.max_tokens;
  if (conversation.system) body["system"] = *conversation.system;
  if (options.temperature && !limits.thinking) {
    double wide = *options.temperature;
    // JSON has no form for NaN or infinity, so those are sent as null.
    body["temperature"] = std::isfinite(wide) ? JsonValue(wide) : JsonValue(nullptr);
  }
  if (limits.thinking) body["thinking"] = anthropic_thinking_to_value(*limits.thinking);
  // A list that is present but empty still sends "tools": []; without a list the key is left out.
  if (context.tools) {
    std::vector<AnthropicTool> tools;
    tools_to_anthropic(*context.tools, tools);
    JsonValue list = JsonValue::array();
    for (const AnthropicTool& tool : tools) list.push_back(anthropic_tool_to_value(tool));
    body["tools"] = std::move(list);
  }
  return body;
}

std::string anthropic_messages_url(std::string_view base_url) {
  std::string url(base_url);
  // Must come before the search below, which would also match this ending and return the URL
  // without "messages".
  if (base_url.ends_with("/v1/")) return url + "messages";
  if (base_url.find("/v1/") != std::string_view::npos || base_url.ends_with("/messages")) return url;
  if (base_url.ends_with("/anthropic")) return url + "/v1/messages";
  return url + "/messages";
}

}  // namespace vorl::llm::providers
