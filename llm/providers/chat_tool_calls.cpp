// The chat-completions side of tool-call assembly.
#include "llm/providers/chat_tool_calls.hpp"

#include <utility>

#include "llm/providers/surrogate_halves.hpp"

namespace vorl::llm::providers {
namespace {

// The argument pieces of call `index` in a dump, in file order.
std::string gather_arguments(std::string_view dump, std::size_t index) {
  std::string gathered;
  // One joiner serves the whole dump because a surrogate pair may be split between two pieces.
  // Only this call's pieces pass through it, so text of another call cannot come between the
  // halves; flush() hands over what is still held at the end.
  HalvesJoiner halves;
  for_each_dump_line(dump, [&](std::string_view line) {
    // The blank is required, and substr(6) below relies on it: "data: " is six characters.
    if (!line.starts_with("data: ")) return;
    auto read = read_openai_stream_chunk(line.substr(6));  // "[DONE]" does not read
    if (!read || read->chunk.choices.empty()) return;
    // Only the first choice is read; the check above makes front() valid.
    const auto& calls = read->chunk.choices.front().delta.tool_calls;
    if (!calls) return;
    for (const OpenAiToolCall& call : *calls) {
      if (call.index == index) gathered += halves.take(call.function.arguments);
    }
  });
  return gathered + halves.flush();
}

}  // namespace

void ChatToolCalls::start(ToolCallBuffer& buffer, AssistantMessage& message,
                          std::deque<StreamItem>& out) {
  // Must come before the event is built, which reads content_index. Both callers make sure it is
  // still unset, so a call is announced once.
  start_tool_call_block(buffer, message);
  out.push_back(StreamEvent::ToolCallStart{*buffer.content_index, message});
}

bool ChatToolCalls::apply_delta(const OpenAiToolCall& piece, AssistantMessage& message,
                                std::deque<StreamItem>& out) {
  std::uint32_t i = piece.index;
  auto [it, created] = buffers_.try_emplace(i);
  ToolCallBuffer& buffer = it->second;
  // Taken before the id and name are stored, since the lines below change the answer. If the id
  // comes in one piece and the name in the next, this is false and the call waits for argument
  // text to start it.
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
  // Arguments are appended, while a later id or name replaces the earlier one.
  buffer.arguments += args;
  // The second way to start: a name and argument text are enough, so a call without an id is
  // announced too.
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
    if (tool_call_buffer_complete(buffer, log_, false)) continue;
    log_.log->warn("{} finish_reason=tool_calls received, but some tool calls are incomplete. Continuing to wait...",
                   log_.prefix);
    return false;
  }
  return true;
}

void ChatToolCalls::finish(AssistantMessage& message, const std::vector<std::string>& transcript,
                           std::string_view stream_id, std::deque<StreamItem>& out) {
  // Has to precede the loop, where end_tool_call is given the dump and gather_arguments to read
  // arguments back from it.
  dump_.write(stream_id, transcript, log_);
  for (auto& [index, buffer] : buffers_) {
    std::string id = final_tool_call_id(buffer);
    std::string name = final_tool_call_name(buffer, log_);
    end_tool_call(buffer, index, std::move(id), std::move(name), log_, dump_, gather_arguments,
                  message, out);
  }
}

void force_tool_use_from_reasoning(AssistantMessage& message, const ToolLog& log) {
  for (const ContentBlock& block : message.content) {
    const auto* thinking = block.get_if<ContentBlock::Thinking>();
    if (!thinking || !contains_tool_call_tag(thinking->thinking)) continue;
    if (message.stop_reason != StopReason::ToolUse) {
      // Logged before the assignment because the message names the old reason.
      log.log->warn("{} Found <tool_call> in thinking but stop_reason is {}, forcing ToolUse",
                    log.prefix, display_name(message.stop_reason));
      message.stop_reason = StopReason::ToolUse;
    }
    return;
  }
}

}  // namespace vorl::llm::providers
