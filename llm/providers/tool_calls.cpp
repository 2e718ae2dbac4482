// Tool-call buffers, defaults and argument repair.
#include "llm/providers/tool_calls.hpp"

#include <algorithm>
#include <utility>

#include "base/json/value.hpp"
#include "llm/providers/uuid_v4.hpp"

namespace vorl::llm::providers {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

}  // namespace

void start_tool_call_block(ToolCallBuffer& buffer, AssistantMessage& message) {
  buffer.content_index = message.content.size();
  message.content.push_back(ContentBlock::ToolCall{buffer.id, buffer.name, JsonValue::object(), {}});
}

std::string final_tool_call_id(const ToolCallBuffer& buffer, std::string_view prefix) {
  if (!buffer.id.empty()) return buffer.id;
  return std::string(prefix) + uuid_v4_text().substr(0, 8);
}

std::string final_tool_call_name(const ToolCallBuffer& buffer, const ToolLog& log) {
  if (!buffer.name.empty()) return buffer.name;
  log.log->warn("{} Tool call name is empty", log.prefix);
  return "unknown_tool";
}

JsonValue parse_tool_arguments(std::string_view arguments, std::uint32_t index, const ToolLog& log) {
  std::string_view trimmed = trim(arguments);
  bool starts = trimmed.starts_with('{');
  bool ends = trimmed.ends_with('}');
  auto open = static_cast<std::size_t>(std::ranges::count(arguments, '{'));
  auto close = static_cast<std::size_t>(std::ranges::count(arguments, '}'));
  if (log.verbose) {
    log.log->debug("{} Args[{}] - starts_with{{: {}, ends_with}}: {}, braces: {{ count={}, }} count={}",
                   log.prefix, index, starts, ends, open, close);
  }
  if (!starts) log.log->error("{} Tool args does NOT start with '{{': '{}'", log.prefix, arguments);
  if (open != close) {
    log.log->error("{} Tool args has mismatched braces: {} open, {} close", log.prefix, open, close);
  }
  auto value = base::json::parse_json_value(arguments);
  if (value) return std::move(*value);
  log.log->warn("{} Failed to parse tool arguments: error={}, args='{}'", log.prefix,
                value.error().to_string(), arguments);
  if (open <= close) return JsonValue::object();
  std::string repaired(arguments);
  repaired.append(open - close, '}');
  auto fixed = base::json::parse_json_value(repaired);
  if (!fixed) return JsonValue::object();
  log.log->info("{} Fixed args by adding {} closing braces", log.prefix, open - close);
  return std::move(*fixed);
}

FinishedToolCall finish_tool_call(ToolCallBuffer& buffer, std::string id, std::string name,
                                  JsonValue arguments, AssistantMessage& message) {
  if (!buffer.content_index) {
    buffer.content_index = message.content.size();
    message.content.push_back(ContentBlock::ToolCall{});
  }
  auto& block = std::get<ContentBlock::ToolCall>(message.content[*buffer.content_index].value);
  block.id = id;
  block.name = name;
  block.arguments = arguments;
  return {*buffer.content_index, ToolCall{std::move(id), std::move(name), std::move(arguments)}};
}

}  // namespace vorl::llm::providers
