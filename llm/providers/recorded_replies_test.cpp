// Replies written the way services and mock servers write them, through both
// stream parsers: a JavaScript server cuts its answer every few UTF-16 units
// and writes each piece with JSON.stringify, so a character outside the BMP
// often leaves one half escaped at the end of a delta and the other at the
// start of the next; a Python server escapes every non-ASCII unit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "llm/providers/anthropic_stream_parser.hpp"
#include "llm/providers/chat_stream_parser.hpp"
#include "llm/providers/log_capture_for_tests.hpp"
#include "testing/sse.hpp"

namespace vorl::llm::providers {
namespace {

using vorl::testing::SseEvent;

std::u16string utf16_of(std::string_view utf8) {
  std::u16string out;
  while (!utf8.empty()) {
    const auto c = base::decode_char(utf8);
    utf8.remove_prefix(c.length);
    if (c.code_point < 0x10000) {
      out += static_cast<char16_t>(c.code_point);
    } else {
      out += static_cast<char16_t>(0xD800 + ((c.code_point - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c.code_point - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string escape_of(char16_t unit) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out = "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
  return out;
}

enum class Writer { JavaScript, PythonAscii };

// A JSON string literal of `units`: lone halves as escapes, as JSON.stringify
// writes them, or every unit from U+0080 escaped.
std::string literal_of(std::u16string_view units, Writer writer) {
  std::string out = "\"";
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool paired = high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
    if (unit == '"' || unit == '\\') {
      out += '\\';
      out += static_cast<char>(unit);
    } else if (unit == '\n') {
      out += "\\n";
    } else if (unit == '\t') {
      out += "\\t";
    } else if (unit < 0x20 || (unit >= 0x80 && writer == Writer::PythonAscii)) {
      out += escape_of(unit);
      if (paired) out += escape_of(units[++i]);
    } else if (paired) {
      base::append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += escape_of(unit);
    } else {
      base::append_code_point(out, unit);
    }
  }
  return out + "\"";
}

// `text` cut every `units` UTF-16 units, each piece as a string literal.
std::vector<std::string> pieces_of(std::string_view text, std::size_t units, Writer writer) {
  const std::u16string all = utf16_of(text);
  std::vector<std::string> out;
  for (std::size_t at = 0; at < all.size(); at += units) {
    out.push_back(literal_of(std::u16string_view(all).substr(at, units), writer));
  }
  return out;
}

const std::string kThinking = "Think \xF0\x9F\xA4\x94 about \xE6\x80\x9D\xE8\x80\x83, \"quoted\"\n\tthen \xF0\x9F\x8E\x89";
const std::string kText =
    "emoji \xF0\x9F\x98\x80\xF0\x9F\x8E\x89 line\nCJK \xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97 \xF0\xA0\x80\x8B"
    " a \\ backslash, \"quotes\", a\ttab, \xF0\x9D\x84\x9E and \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB.";
const std::string kArguments = "{\"path\":\"docs/\xF0\x9F\x98\x80 \xE6\x96\x87\xE4\xBB\xB6.txt\",\"note\":\"a \\\"q\\\" \xF0\x9F\x8E\x89\"}";

std::string chat_delta(std::string_view field_and_value) {
  return R"({"id":"c1","object":"chat.completion.chunk","created":1,"model":"m","choices":[{"index":0,"delta":{)" +
         std::string(field_and_value) + R"(},"finish_reason":null}]})";
}

std::string chat_body(std::size_t units, Writer writer) {
  std::vector<SseEvent> events;
  for (const auto& piece : pieces_of(kThinking, units, writer)) events.emplace_back(chat_delta(R"("reasoning_content":)" + piece));
  for (const auto& piece : pieces_of(kText, units, writer)) events.emplace_back(chat_delta(R"("content":)" + piece));
  events.emplace_back(chat_delta(R"("tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"read","arguments":""}}])"));
  for (const auto& piece : pieces_of(kArguments, units, writer)) {
    events.emplace_back(chat_delta(R"("tool_calls":[{"index":0,"function":{"arguments":)" + piece + "}}]"));
  }
  events.emplace_back(R"({"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})");
  events.emplace_back("[DONE]");
  return vorl::testing::sse_text(events);
}

std::string messages_body(std::size_t units, Writer writer) {
  std::vector<SseEvent> events;
  auto add = [&](std::string name, std::string data) { events.emplace_back(std::move(name), std::move(data)); };
  auto block = [&](int index, std::string_view start, std::string_view delta_type, std::string_view field,
                   std::string_view text) {
    const std::string at = std::to_string(index);
    add("content_block_start", R"({"type":"content_block_start","index":)" + at + R"(,"content_block":)" + std::string(start) + "}");
    for (const auto& piece : pieces_of(text, units, writer)) {
      add("content_block_delta", R"({"type":"content_block_delta","index":)" + at + R"(,"delta":{"type":")" +
                                     std::string(delta_type) + R"(",")" + std::string(field) + R"(":)" + piece + "}}");
    }
    add("content_block_stop", R"({"type":"content_block_stop","index":)" + at + "}");
  };
  add("message_start", R"({"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","content":[],"model":"m","stop_reason":null,"usage":{"input_tokens":3,"output_tokens":1}}})");
  block(0, R"({"type":"thinking","thinking":"","signature":""})", "thinking_delta", "thinking", kThinking);
  block(1, R"({"type":"text","text":""})", "text_delta", "text", kText);
  block(2, R"({"type":"tool_use","id":"toolu_1","name":"read","input":{}})", "input_json_delta", "partial_json", kArguments);
  add("message_delta", R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"output_tokens":9}})");
  add("message_stop", R"({"type":"message_stop"})");
  return vorl::testing::sse_text(events);
}

enum class Protocol { ChatCompletions, Messages };

std::unique_ptr<EventStream> parser_of(Protocol protocol, std::string body) {
  auto chunks = std::make_unique<MemoryChunks>(std::vector<std::string>{std::move(body)});
  if (protocol == Protocol::ChatCompletions) {
    return std::make_unique<ChatStreamParser>(std::move(chunks), ReplyModel{"m", "prov", Api::OpenAiCompletions},
                                              base::CancelToken());
  }
  return std::make_unique<AnthropicStreamParser>(std::move(chunks),
                                                 ReplyModel{"m", "prov", Api::AnthropicCompatMessages},
                                                 base::CancelToken());
}

TEST(RecordedReplies, CharactersCutBetweenTheirUtf16HalvesArriveWhole) {
  struct Case {
    const char* name;
    Protocol protocol;
    std::size_t units;
    Writer writer;
  };
  const std::vector<Case> cases = {
      {"chat completions, every 7 units", Protocol::ChatCompletions, 7, Writer::JavaScript},
      {"chat completions, every 3 units", Protocol::ChatCompletions, 3, Writer::JavaScript},
      {"chat completions, every 7 units, ASCII only", Protocol::ChatCompletions, 7, Writer::PythonAscii},
      {"chat completions, every 3 units, ASCII only", Protocol::ChatCompletions, 3, Writer::PythonAscii},
      {"Messages, every 7 units", Protocol::Messages, 7, Writer::JavaScript},
      {"Messages, every 3 units", Protocol::Messages, 3, Writer::JavaScript},
      {"Messages, every 7 units, ASCII only", Protocol::Messages, 7, Writer::PythonAscii},
      {"Messages, every 3 units, ASCII only", Protocol::Messages, 3, Writer::PythonAscii},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool chat = c.protocol == Protocol::ChatCompletions;
    test::LogCapture capture(chat ? kOpenAiCompatLogTarget : kAnthropicCompatLogTarget);
    auto stream = parser_of(c.protocol, chat ? chat_body(c.units, c.writer) : messages_body(c.units, c.writer));
    std::string text_deltas, thinking_deltas;
    std::optional<AssistantMessage> done;
    while (auto item = stream->next()) {
      ASSERT_TRUE(item->has_value());
      if (const auto* d = (*item)->get_if<StreamEvent::TextDelta>()) text_deltas += d->delta;
      if (const auto* d = (*item)->get_if<StreamEvent::ThinkingDelta>()) thinking_deltas += d->delta;
      if (const auto* d = (*item)->get_if<StreamEvent::Done>()) done = d->message;
    }
    EXPECT_EQ(text_deltas, kText);
    EXPECT_EQ(thinking_deltas, kThinking);
    ASSERT_TRUE(done);
    std::string text, thinking;
    std::optional<JsonValue> arguments;
    for (const ContentBlock& block : done->content) {
      if (const auto* b = block.get_if<ContentBlock::Text>()) text = b->text;
      if (const auto* b = block.get_if<ContentBlock::Thinking>()) thinking = b->thinking;
      if (const auto* b = block.get_if<ContentBlock::ToolCall>()) arguments = b->arguments;
    }
    EXPECT_EQ(text, kText);
    EXPECT_EQ(thinking, kThinking);
    EXPECT_EQ(arguments, JsonValue::parse(kArguments));
    EXPECT_EQ(done->stop_reason, StopReason::ToolUse);
    for (const std::string& line : capture.lines()) {
      EXPECT_EQ(line.find("skipped"), std::string::npos) << line;
      EXPECT_EQ(line.find("parse error"), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace vorl::llm::providers
