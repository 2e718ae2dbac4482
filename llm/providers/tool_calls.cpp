// Tool-call buffers, defaults and argument repair.
#include "llm/providers/tool_calls.hpp"

#include <algorithm>
#include <utility>

#include "base/json/value.hpp"
#include "llm/providers/uuid_v4.hpp"

namespace vorl::llm::providers {
namespace {

// Turns the gathered text of streamed tool calls into finished ToolCall blocks and end events.
// end_tool_call drives the work: argument text goes through parse_tool_arguments, empty text
// through the reply's dump, and finish_tool_call stores the result in the message before the event
// is queued. A buffer's content_index ties it to its block by position, so blocks must not be
// removed or reordered while a call is open. The dump has to be written before the calls are ended
// and removed only afterwards.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

// Looks at bytes, not JSON structure, so braces inside strings count too: {"a":"}"} gives 1 open
// and 2 close.
std::size_t count(std::string_view text, char c) {
  return static_cast<std::size_t>(std::ranges::count(text, c));
}

}  // namespace

bool tool_call_buffer_complete(const ToolCallBuffer& buffer, const ToolLog& log, bool fields_first) {
  bool fields = !buffer.id.empty() && !buffer.name.empty() && !buffer.arguments.empty();
  // Leaving before the count keeps the warning below from being logged for a call that still lacks
  // a field.
  if (fields_first && !fields) return false;
  std::size_t open = count(buffer.arguments, '{');
  std::size_t close = count(buffer.arguments, '}');
  if (open != close) {
    log.log->warn("{} Tool call args has unbalanced braces: {} open, {} close, waiting for more chunks",
                  log.prefix, open, close);
  }
  // Equal counts alone prove little: "[1," has no braces at all and "}{" has one of each, so the
  // text must also parse. The parse comes last and is skipped when a cheaper test has failed.
  return fields && open == close && base::json::parse_json_value(buffer.arguments).has_value();
}

void start_tool_call_block(ToolCallBuffer& buffer, AssistantMessage& message) {
  // The size before the append is the index of the new block.
  buffer.content_index = message.content.size();
  // The empty object holds the place of the arguments until finish_tool_call overwrites it.
  message.content.push_back(ContentBlock::ToolCall{buffer.id, buffer.name, JsonValue::object(), {}});
}

std::string final_tool_call_id(const ToolCallBuffer& buffer, std::string_view prefix) {
  if (!buffer.id.empty()) return buffer.id;
  // The first 8 characters of a UUID text come before its first hyphen, so all are hexadecimal
  // digits. Each call with an empty id makes a new one, so ask once per tool call and pass that
  // result on.
  return std::string(prefix) + uuid_v4_text().substr(0, 8);
}

std::string final_tool_call_name(const ToolCallBuffer& buffer, const ToolLog& log) {
  if (!buffer.name.empty()) return buffer.name;
  log.log->warn("{} Tool call name is empty", log.prefix);
  return "unknown_tool";
}

JsonValue parse_tool_arguments(std::string_view arguments, std::uint32_t index, const ToolLog& log) {
  // Serves only the two checks of the first and last character; counting and parsing use the text
  // as it came.
  std::string_view trimmed = trim(arguments);
  bool starts = trimmed.starts_with('{');
  bool ends = trimmed.ends_with('}');
  std::size_t open = count(arguments, '{');
  std::size_t close = count(arguments, '}');
  if (log.verbose) {
    log.log->debug("{} Args[{}] - starts_with{{: {}, ends_with}}: {}, braces: {{ count={}, }} count={}",
                   log.prefix, index, starts, ends, open, close);
  }
  // Logged but not refused: "[1,2]" still parses below and is returned as an array.
  if (!starts) log.log->error("{} Tool args does NOT start with '{{': '{}'", log.prefix, arguments);
  if (open != close) {
    log.log->error("{} Tool args has mismatched braces: {} open, {} close", log.prefix, open, close);
  }
  // The unchanged text is tried first, so the repair never alters arguments that already read.
  auto value = base::json::parse_json_value(arguments);
  if (value) return std::move(*value);
  log.log->warn("{} Failed to parse tool arguments: error={}, args='{}'", log.prefix,
                value.error().to_string(), arguments);
  // With no surplus of opening braces there is nothing to append, and the unsigned open - close
  // below would wrap if close were larger.
  if (open <= close) return JsonValue::object();
  std::string repaired(arguments);
  // For {"a":{"b":1} the counts are 2 and 1, so one brace is added and the text reads. A missing
  // bracket or quote is not supplied, so such text still ends as an empty object.
  repaired.append(open - close, '}');
  auto fixed = base::json::parse_json_value(repaired);
  if (!fixed) return JsonValue::object();
  log.log->info("{} Fixed args by adding {} closing braces", log.prefix, open - close);
  return std::move(*fixed);
}

FinishedToolCall finish_tool_call(ToolCallBuffer& buffer, std::string id, std::string name,
                                  JsonValue arguments, AssistantMessage& message) {
  // No index means the call was never announced; its block then goes at the end of the message.
  if (!buffer.content_index) {
    buffer.content_index = message.content.size();
    message.content.push_back(ContentBlock::ToolCall{});
  }
  // Taken after the append above, which may reallocate the content and would leave an earlier
  // reference dangling. std::get throws if the block at this position is not a ToolCall.
  auto& block = std::get<ContentBlock::ToolCall>(message.content[*buffer.content_index].value);
  // The block gets copies because the same three values are moved into the returned call
  // afterwards.
  block.id = id;
  block.name = name;
  block.arguments = arguments;
  return {*buffer.content_index, ToolCall{std::move(id), std::move(name), std::move(arguments)}};
}

void ReplyDump::write(std::string_view name, std::span<const std::string> transcript,
                      const ToolLog& log) {
  if (transcript.empty()) return;
  dump_ = RawDump::write(name, transcript);
  if (dump_) log.log->info("{} Saved raw SSE stream to: {}", log.prefix, dump_->path().string());
}

// Requires present() to be true, since the dump is dereferenced unchecked; end_tool_call tests
// this first.
JsonValue ReplyDump::recover_arguments(std::size_t index, ArgumentGatherer gather,
                                       const ToolLog& log) const {
  log.log->warn("{} Tool args[{}] is empty, attempting recovery", log.prefix, index);
  auto text = dump_->read();
  if (!text) {
    log.log->warn("{} Failed to read raw SSE: {}", log.prefix, text.error().message);
    return JsonValue::object();
  }
  std::string gathered = gather(*text, index);
  if (gathered.empty()) return JsonValue::object();
  log.log->info("{} Recovered {} chars for tool args[{}]", log.prefix, gathered.size(), index);
  // Recovered text gets no brace repair: it either parses as gathered or gives an empty object.
  auto value = base::json::parse_json_value(gathered);
  if (value) return std::move(*value);
  log.log->warn("{} Recovered args still invalid: {}", log.prefix, value.error().to_string());
  return JsonValue::object();
}

void ReplyDump::remove(const ToolLog& log) {
  if (!dump_) return;
  // Copied out first because the log line is written after the dump is gone.
  std::string path = dump_->path().string();
  dump_->remove();
  dump_.reset();
  log.log->debug("{} Cleaned up raw SSE file: {}", log.prefix, path);
}

void end_tool_call(ToolCallBuffer& buffer, std::size_t index, std::string id, std::string name,
                   const ToolLog& log, const ReplyDump& dump, ArgumentGatherer gather,
                   AssistantMessage& message, std::deque<StreamItem>& out) {
  log.log->info("{} Parsing tool args[{}] (len: {})", log.prefix, index, buffer.arguments.size());
  if (log.trace) log.log->trace("{} Full args string: '{}'", log.prefix, buffer.arguments);
  JsonValue arguments = JsonValue::object();
  if (!buffer.arguments.empty()) {
    arguments = parse_tool_arguments(buffer.arguments, static_cast<std::uint32_t>(index), log);
  } else if (dump.present()) {
    arguments = dump.recover_arguments(index, gather, log);
  }
  // Must come before the event is built, so that the message given to the event already holds the
  // final block.
  auto finished = finish_tool_call(buffer, std::move(id), std::move(name), std::move(arguments), message);
  out.push_back(StreamEvent::ToolCallEnd{finished.content_index, std::move(finished.call), message});
}

}  // namespace vorl::llm::providers
