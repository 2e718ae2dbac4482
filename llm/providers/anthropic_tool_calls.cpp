// The Messages side of tool-call assembly.
#include "llm/providers/anthropic_tool_calls.hpp"

#include <algorithm>
#include <utility>

#include "base/json/value.hpp"
#include "llm/wire/messages_records.hpp"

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

bool reads_as_json(std::string_view text) { return base::json::parse_json_value(text).has_value(); }

struct GatheredText {
  std::string text;
  bool names_tool = false;
};

}  // namespace

std::string gather_anthropic_arguments(std::string_view dump, std::size_t index) {
  std::vector<GatheredText> texts(1);  // what comes before the first block names no tool
  while (!dump.empty()) {
    std::size_t end = dump.find('\n');
    std::string_view line = dump.substr(0, end);
    dump.remove_prefix(end == std::string_view::npos ? dump.size() : end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() < 5 || !line.starts_with("data:") || trim(line) == "data:") continue;
    line.remove_prefix(line.starts_with("data: ") ? 6 : 5);
    if (line.empty()) continue;
    auto event = parse_anthropic_event_json(line);
    if (!event) continue;
    if (event->type == "content_block_start") {
      texts.push_back({{}, event->content_block && event->content_block->name});
    }
    if (!event->delta || event->delta->type == "content_block_stop") continue;
    if (event->delta->partial_json) texts.back().text += *event->delta->partial_json;
  }
  std::size_t seen = 0;
  for (GatheredText& text : texts) {
    if (!text.names_tool) continue;
    if (seen++ == index) return std::move(text.text);
  }
  return {};
}

void AnthropicToolCalls::open(std::string id, std::string name, AssistantMessage& message,
                              std::deque<StreamItem>& out) {
  ToolCallBuffer& buffer = buffers_.emplace_back(ToolCallBuffer{std::move(id), std::move(name), {}, {}});
  current_ = buffers_.size() - 1;
  start_tool_call_block(buffer, message);
  out.push_back(StreamEvent::ToolCallStart{*buffer.content_index, message});
}

void AnthropicToolCalls::append(const std::string& piece, bool log_piece,
                                const AssistantMessage& message, std::deque<StreamItem>& out) {
  if (!current_) {
    buffers_.emplace_back();
    current_ = buffers_.size() - 1;
  }
  ToolCallBuffer& buffer = buffers_[*current_];
  if (log_piece && log_.verbose && !piece.empty()) {
    log_.log->debug("{} Tool call[{}] args: '{}', accumulated: {} chars", log_.prefix, *current_,
                    piece, buffer.arguments.size() + piece.size());
  }
  buffer.arguments += piece;
  if (buffer.content_index) {
    out.push_back(StreamEvent::ToolCallDelta{*buffer.content_index, piece, message});
  }
}

bool AnthropicToolCalls::complete() const {
  for (const ToolCallBuffer& buffer : buffers_) {
    std::size_t open = count(buffer.arguments, '{');
    std::size_t close = count(buffer.arguments, '}');
    bool ok = !buffer.id.empty() && !buffer.name.empty() && !buffer.arguments.empty();
    if (ok && open != close) {
      log_.log->warn("{} Tool call args has unbalanced braces: {} open, {} close, waiting for more chunks",
                     log_.prefix, open, close);
      ok = false;
    }
    if (!ok || !reads_as_json(buffer.arguments)) {
      log_.log->warn("{} stop_reason=tool_use received, but some tool calls are incomplete. Continuing to wait...",
                     log_.prefix);
      return false;
    }
  }
  return true;
}

void AnthropicToolCalls::drop_cut_off_calls(AssistantMessage& message) {
  std::vector<ToolCallBuffer> kept;
  std::vector<std::size_t> dropped_blocks;
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    ToolCallBuffer& buffer = buffers_[i];
    if (reads_as_json(buffer.arguments)) {
      kept.push_back(std::move(buffer));
      continue;
    }
    log_.log->warn("{} Tool call[{}] was cut off by max_tokens and is dropped", log_.prefix, i);
    if (buffer.content_index) dropped_blocks.push_back(*buffer.content_index);
  }
  std::ranges::sort(dropped_blocks, std::greater<>());
  for (std::size_t block : dropped_blocks) {
    message.content.erase(message.content.begin() + static_cast<std::ptrdiff_t>(block));
    for (ToolCallBuffer& buffer : kept) {
      if (buffer.content_index && *buffer.content_index > block) --*buffer.content_index;
    }
  }
  buffers_ = std::move(kept);
  current_.reset();
}

JsonValue AnthropicToolCalls::recover_arguments(std::size_t index) const {
  log_.log->warn("{} Tool args[{}] is empty, attempting recovery", log_.prefix, index);
  auto text = dump_->read();
  if (!text) {
    log_.log->warn("{} Failed to read raw SSE: {}", log_.prefix, text.error().message);
    return JsonValue::object();
  }
  std::string gathered = gather_anthropic_arguments(*text, index);
  if (gathered.empty()) return JsonValue::object();
  log_.log->info("{} Recovered {} chars for tool args[{}]", log_.prefix, gathered.size(), index);
  auto value = base::json::parse_json_value(gathered);
  if (value) return std::move(*value);
  log_.log->warn("{} Recovered args still invalid: {}", log_.prefix, value.error().to_string());
  return JsonValue::object();
}

void AnthropicToolCalls::write_dump(std::span<const std::string> transcript,
                                    std::string_view stream_id) {
  if (transcript.empty()) return;
  dump_ = RawDump::write(std::string("anthropic_") + std::string(stream_id), transcript);
  if (dump_) log_.log->info("{} Saved raw SSE stream to: {}", log_.prefix, dump_->path().string());
}

void AnthropicToolCalls::finish(AssistantMessage& message, bool cut_off,
                                std::deque<StreamItem>& out) {
  if (cut_off) drop_cut_off_calls(message);
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    ToolCallBuffer& buffer = buffers_[i];
    std::string id = final_tool_call_id(buffer, "toolu_");
    std::string name = buffer.name.empty() ? std::string("unknown_tool") : buffer.name;
    log_.log->info("{} Parsing tool args[{}] (len: {})", log_.prefix, i, buffer.arguments.size());
    if (log_.trace) log_.log->trace("{} Full args string: '{}'", log_.prefix, buffer.arguments);
    JsonValue arguments = JsonValue::object();
    if (!buffer.arguments.empty()) {
      arguments = parse_tool_arguments(buffer.arguments, static_cast<std::uint32_t>(i), log_);
    } else if (dump_) {
      arguments = recover_arguments(i);
    }
    auto finished = finish_tool_call(buffer, std::move(id), std::move(name), std::move(arguments), message);
    out.push_back(StreamEvent::ToolCallEnd{finished.content_index, std::move(finished.call), message});
  }
}

void AnthropicToolCalls::remove_dump() {
  if (!dump_) return;
  std::string path = dump_->path().string();
  dump_->remove();
  dump_.reset();
  log_.log->debug("{} Cleaned up raw SSE file: {}", log_.prefix, path);
}

}  // namespace vorl::llm::providers
