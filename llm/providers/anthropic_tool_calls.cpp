// The Messages side of tool-call assembly.
#include "llm/providers/anthropic_tool_calls.hpp"

#include <algorithm>
#include <utility>

#include "base/json/value.hpp"
#include "llm/providers/sse_lines.hpp"
#include "llm/providers/surrogate_halves.hpp"
#include "llm/wire/messages_records.hpp"

namespace vorl::llm::providers {
namespace {

// Assembles the tool calls of a streamed reply: open starts a buffer, append grows the one
// current_ refers to, and finish ends the calls in the order they were opened. current_ is a
// position in buffers_, not a pointer, so growth of the vector cannot leave it dangling. After a
// cut-off stop a call survives only if its arguments parse as JSON. gather_anthropic_arguments
// collects argument text from a raw dump and is handed to end_tool_call by finish.
bool reads_as_json(std::string_view text) { return base::json::parse_json_value(text).has_value(); }

struct GatheredText {
  std::string text;
  bool names_tool = false;
};

}  // namespace

std::string gather_anthropic_arguments(std::string_view dump, std::size_t index) {
  std::vector<GatheredText> texts(1);  // what comes before the first block names no tool
  HalvesJoiner halves;
  for_each_dump_line(dump, [&](std::string_view line) {
    auto payload = sse_data_payload(line);
    if (!payload || payload->empty()) return;
    auto event = parse_anthropic_event_json(*payload);
    if (!event) return;
    if (event->type == "content_block_start") {
      // Text still held in the joiner belongs to the block that is ending, so it is flushed before
      // the new entry becomes texts.back().
      texts.back().text += halves.flush();
      texts.push_back({{}, event->content_block && event->content_block->name});
    }
    if (!event->delta || event->delta->type == "content_block_stop") return;
    if (event->delta->partial_json) texts.back().text += halves.take(*event->delta->partial_json);
  });
  texts.back().text += halves.flush();
  std::size_t seen = 0;
  // Blocks without a name are passed over uncounted: after a text block, tool A and tool B, index
  // 1 yields B's text. An index past the last named block yields an empty string.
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
    // The piece is not appended yet, so its size is added to report the total that includes it.
    log_.log->debug("{} Tool call[{}] args: '{}', accumulated: {} chars", log_.prefix, *current_,
                    piece, buffer.arguments.size() + piece.size());
  }
  buffer.arguments += piece;
  if (buffer.content_index) {
    out.push_back(StreamEvent::ToolCallDelta{*buffer.content_index, piece, message});
  }
}

bool AnthropicToolCalls::complete() const {
  // With no buffers the answer is true. The first incomplete call ends the check, so later ones
  // are not looked at.
  for (const ToolCallBuffer& buffer : buffers_) {
    if (tool_call_buffer_complete(buffer, log_, true)) continue;
    log_.log->warn("{} stop_reason=tool_use received, but some tool calls are incomplete. Continuing to wait...",
                   log_.prefix);
    return false;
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
  // Highest position first, so an erase never shifts a block still to be erased. With 1 and 3
  // dropped and calls kept at 2 and 4, erasing 3 turns 4 into 3, then erasing 1 leaves the kept
  // calls at 1 and 2.
  std::ranges::sort(dropped_blocks, std::greater<>());
  for (std::size_t block : dropped_blocks) {
    message.content.erase(message.content.begin() + static_cast<std::ptrdiff_t>(block));
    for (ToolCallBuffer& buffer : kept) {
      if (buffer.content_index && *buffer.content_index > block) --*buffer.content_index;
    }
  }
  buffers_ = std::move(kept);
  // Positions in buffers_ may have changed, so the old value could refer to another call or to
  // none.
  current_.reset();
}

void AnthropicToolCalls::write_dump(std::span<const std::string> transcript,
                                    std::string_view stream_id) {
  dump_.write(std::string("anthropic_") + std::string(stream_id), transcript, log_);
}

void AnthropicToolCalls::finish(AssistantMessage& message, bool cut_off,
                                std::deque<StreamItem>& out) {
  // Runs before the loop, so that only surviving calls are ended, with content_index already moved
  // to their blocks' new positions.
  if (cut_off) drop_cut_off_calls(message);
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    ToolCallBuffer& buffer = buffers_[i];
    std::string id = final_tool_call_id(buffer, "toolu_");
    std::string name = buffer.name.empty() ? std::string("unknown_tool") : buffer.name;
    end_tool_call(buffer, i, std::move(id), std::move(name), log_, dump_, gather_anthropic_arguments,
                  message, out);
  }
}

}  // namespace vorl::llm::providers
