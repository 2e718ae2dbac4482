// The chat-completions side of tool-call assembly.
#include "llm/providers/chat_tool_calls.hpp"

#include <algorithm>
#include <utility>

#include "base/json/value.hpp"
#include "llm/providers/sse_lines.hpp"

namespace vorl::llm::providers {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

std::size_t count(std::string_view text, char c) {
  return static_cast<std::size_t>(std::ranges::count(text, c));
}

// The argument pieces of call `index` in a dump, in file order.
std::string gather_arguments(std::string_view dump, std::uint32_t index) {
  std::string gathered;
  while (!dump.empty()) {
    std::size_t end = dump.find('\n');
    std::string_view line = dump.substr(0, end);
    dump.remove_prefix(end == std::string_view::npos ? dump.size() : end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() < 6 || !line.starts_with("data: ") || trim(line) == "data: [DONE]") continue;
    auto chunk = parse_openai_chunk_json(line.substr(6));
    if (!chunk || chunk->choices.empty()) continue;
    const auto& calls = chunk->choices.front().delta.tool_calls;
    if (!calls) continue;
    for (const OpenAiToolCall& call : *calls) {
      if (call.index == index) gathered += call.function.arguments;
    }
  }
  return gathered;
}

}  // namespace

void ChatToolCalls::start(ToolCallBuffer& buffer, AssistantMessage& message,
                          std::deque<StreamItem>& out) {
  start_tool_call_block(buffer, message);
  out.push_back(StreamEvent::ToolCallStart{*buffer.content_index, message});
}

bool ChatToolCalls::apply_delta(const OpenAiToolCall& piece, AssistantMessage& message,
                                std::deque<StreamItem>& out) {
  std::uint32_t i = piece.index;
  auto [it, created] = buffers_.try_emplace(i);
  ToolCallBuffer& buffer = it->second;
  bool was_nameless = buffer.id.empty() && buffer.name.empty();
  if (piece.id && !piece.id->empty()) {
    if (log_.verbose) log_.log->debug("{} Tool call[{}] id: {}", log_.prefix, i, *piece.id);
    buffer.id = *piece.id;
  }
  const auto& name = piece.function.name;
  if (name && !name->empty()) {
    if (log_.verbose) log_.log->debug("{} Tool call[{}] name: {}", log_.prefix, i, *name);
    buffer.name = *name;
  }
  if (!buffer.content_index && (created || was_nameless) && !buffer.id.empty() &&
      !buffer.name.empty()) {
    start(buffer, message, out);
    if (log_.verbose) {
      log_.log->debug("{} Sending ToolCallStart for tool[{}] at content_index={}", log_.prefix, i,
                      *buffer.content_index);
    }
  }
  const std::string& args = piece.function.arguments;
  buffer.arguments += args;
  if (!args.empty() && !buffer.content_index && !buffer.name.empty()) start(buffer, message, out);
  if (log_.verbose) {
    log_.log->debug("{} Tool call[{}] args: '{}', accumulated: {} chars", log_.prefix, i, args,
                    buffer.arguments.size());
  }
  if (buffer.content_index) {
    out.push_back(StreamEvent::ToolCallDelta{*buffer.content_index, args, message});
  }
  return !args.empty();
}

bool ChatToolCalls::complete() const {
  for (const auto& [index, buffer] : buffers_) {
    std::size_t open = count(buffer.arguments, '{');
    std::size_t close = count(buffer.arguments, '}');
    if (open != close) {
      log_.log->warn("{} Tool call args has unbalanced braces: {} open, {} close, waiting for more chunks",
                     log_.prefix, open, close);
    }
    bool ok = !buffer.id.empty() && !buffer.name.empty() && !buffer.arguments.empty() &&
              open == close && base::json::parse_json_value(buffer.arguments).has_value();
    if (!ok) {
      log_.log->warn("{} finish_reason=tool_calls received, but some tool calls are incomplete. Continuing to wait...",
                     log_.prefix);
      return false;
    }
  }
  return true;
}

JsonValue ChatToolCalls::recover_arguments(std::uint32_t index) const {
  auto text = dump_->read();
  if (!text) {
    log_.log->warn("{} Failed to read raw SSE: {}", log_.prefix, text.error().message);
    return JsonValue::object();
  }
  std::string gathered = gather_arguments(*text, index);
  if (gathered.empty()) return JsonValue::object();
  log_.log->info("{} Recovered {} chars for tool args[{}]", log_.prefix, gathered.size(), index);
  auto value = base::json::parse_json_value(gathered);
  if (value) return std::move(*value);
  log_.log->warn("{} Recovered args still invalid: {}", log_.prefix, value.error().to_string());
  return JsonValue::object();
}

void ChatToolCalls::finish(AssistantMessage& message, const std::vector<std::string>& transcript,
                           std::string_view stream_id, std::deque<StreamItem>& out) {
  if (!transcript.empty()) {
    dump_ = RawDump::write(stream_id, transcript);
    if (dump_) log_.log->info("{} Saved raw SSE stream to: {}", log_.prefix, dump_->path().string());
  }
  for (auto& [index, buffer] : buffers_) {
    std::string id = final_tool_call_id(buffer);
    std::string name = final_tool_call_name(buffer, log_);
    log_.log->info("{} Parsing tool args[{}] (len: {})", log_.prefix, index, buffer.arguments.size());
    if (log_.trace) log_.log->trace("{} Full args string: '{}'", log_.prefix, buffer.arguments);
    JsonValue arguments = JsonValue::object();
    if (!buffer.arguments.empty()) {
      arguments = parse_tool_arguments(buffer.arguments, index, log_);
    } else if (dump_) {
      log_.log->warn("{} Tool args[{}] is empty, attempting recovery", log_.prefix, index);
      arguments = recover_arguments(index);
    }
    auto finished = finish_tool_call(buffer, std::move(id), std::move(name), std::move(arguments), message);
    out.push_back(StreamEvent::ToolCallEnd{finished.content_index, std::move(finished.call), message});
  }
}

void ChatToolCalls::remove_dump() {
  if (!dump_) return;
  std::string path = dump_->path().string();
  dump_->remove();
  dump_.reset();
  log_.log->debug("{} Cleaned up raw SSE file: {}", log_.prefix, path);
}

void force_tool_use_from_reasoning(AssistantMessage& message, const ToolLog& log) {
  for (const ContentBlock& block : message.content) {
    const auto* thinking = block.get_if<ContentBlock::Thinking>();
    if (!thinking || !contains_tool_call_tag(thinking->thinking)) continue;
    if (message.stop_reason != StopReason::ToolUse) {
      log.log->warn("{} Found <tool_call> in thinking but stop_reason is {}, forcing ToolUse",
                    log.prefix, display_name(message.stop_reason));
      message.stop_reason = StopReason::ToolUse;
    }
    return;
  }
}

}  // namespace vorl::llm::providers
