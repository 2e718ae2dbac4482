// The body and URL of a Messages request: the context as Messages turns, the
// tools, the thinking setting and the token limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/json_value.hpp"
#include "llm/message.hpp"
#include "llm/model.hpp"
#include "llm/stream_options.hpp"

namespace vorl::llm::providers {

struct AnthropicTool {
  std::string name;
  std::string description;
  JsonValue input_schema = JsonValue::object();
  bool operator==(const AnthropicTool&) const = default;
};

struct AnthropicThinking {
  std::string type = "enabled";
  std::uint32_t budget_tokens = 0;
  bool operator==(const AnthropicThinking&) const = default;
};

// One turn as sent. Content blocks are JSON objects of the forms "text",
// "image", "tool_use" and "tool_result".
struct AnthropicTurn {
  std::string role;  // "user" or "assistant"
  std::vector<JsonValue> content;
  bool operator==(const AnthropicTurn&) const = default;
};

struct AnthropicConversation {
  std::optional<std::string> system;
  std::vector<AnthropicTurn> messages;
};

// Assistant tool calls become "tool_use" blocks; each tool result becomes a
// "tool_result" block, consecutive results sharing one user turn, since the
// service answers calls only that way. Thinking goes back as
// "<thinking>…</thinking>" text, except that with `thinking_on` the assistant
// turns since the last plain user turn send their signed thinking as
// "thinking" blocks with the signature, first in the turn and tool use last:
// the service refuses a turn that continues after tool use without them.
// Empty texts and turns with nothing left are dropped: the service refuses
// both. Never fails; the context is only read.
[[nodiscard]] AnthropicConversation convert_messages_anthropic(const Context& context,
                                                               bool thinking_on = false);

// Appends one tool per definition, in order.
void tools_to_anthropic(const std::vector<ToolDefinition>& tools, std::vector<AnthropicTool>& out);

[[nodiscard]] JsonValue anthropic_tool_to_value(const AnthropicTool& tool);
[[nodiscard]] JsonValue anthropic_thinking_to_value(const AnthropicThinking& thinking);
[[nodiscard]] JsonValue anthropic_turn_to_value(const AnthropicTurn& turn);

// 1024, 2048, 4096, 8192, 16384 from Minimal to Xhigh.
[[nodiscard]] std::uint32_t thinking_budget_tokens(ThinkingLevel level);

// "max_tokens" and the thinking setting together. The service wants the
// budget below "max_tokens" by at least 1024 and a budget of at least 1024:
// max_tokens grows to budget + 1024 up to the model's maximum output (0: none
// known); where that leaves no room the budget shrinks, and below 1024
// thinking is left off.
struct TokenLimits {
  std::uint32_t max_tokens = 4096;
  std::optional<AnthropicThinking> thinking;
};
[[nodiscard]] TokenLimits settle_token_limits(std::optional<std::uint32_t> requested,
                                              std::optional<ThinkingLevel> level,
                                              std::uint32_t model_max_output);

// Keys sorted at every depth. The temperature is left out while thinking is
// on, which the service requires.
[[nodiscard]] JsonValue build_anthropic_body(const Model& model, const Context& context,
                                             const StreamOptions& options);

// The endpoint for a base URL: ".../v1/" gets "messages"; any other URL with
// "/v1/" or ending in "/messages" is kept; ".../anthropic" gets "/v1/messages";
// anything else "/messages".
[[nodiscard]] std::string anthropic_messages_url(std::string_view base_url);

}  // namespace vorl::llm::providers
