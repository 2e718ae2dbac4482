// Replies written the way services and mock servers write them, through both
// stream parsers: a JavaScript server cuts its answer every few UTF-16 units
// and writes each piece with JSON.stringify, so a character outside the BMP
// often leaves one half escaped at the end of a delta and the other at the
// start of the next; a Python server escapes every non-ASCII unit. Then the
// forms particular services give their content, thinking, cache counts and
// endings, streamed and, where the protocol has one, sent whole.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "base/utf8.hpp"
#include "llm/providers/anthropic_json_reply.hpp"
#include "llm/providers/anthropic_stream_parser.hpp"
#include "llm/providers/chat_stream_parser.hpp"
#include "llm/providers/log_capture_for_tests.hpp"
#include "testing/sse.hpp"

namespace vorl::llm::providers {
namespace {

using vorl::testing::SseEvent;

// Builds reply bodies as server-sent events, feeds them to the two stream parsers and compares
// what comes out with what went in. For the character test, sample text goes through UTF-16 units,
// fixed-size cuts and JSON literals into a complete body, and the same sample constants serve as
// the expected result. The other tests use handwritten replies and reduce the event stream to an
// Outcome, so that one comparison fits both protocols as well as a message that was not streamed.
std::u16string utf16_of(std::string_view utf8) {
  std::u16string out;
  while (!utf8.empty()) {
    // Each round consumes the bytes of one decoded character, so the loop ends when the view is
    // used up.
    const auto c = base::decode_char(utf8);
    utf8.remove_prefix(c.length);
    if (c.code_point < 0x10000) {
      out += static_cast<char16_t>(c.code_point);
    } else {
      // A code point beyond 0xFFFF becomes two halves of 10 bits each. For U+1F600 the offset is
      // 0xF600: the upper bits 0x3D give 0xD83D and the lower bits 0x200 give 0xDE00.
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

// The two writers differ only in how literal_of treats units from 0x80 up; quotes, backslashes and
// control characters come out alike.
enum class Writer { JavaScript, PythonAscii };

// A JSON string literal of `units`: lone halves as escapes, as JSON.stringify
// writes them, or every unit from U+0080 escaped.
std::string literal_of(std::u16string_view units, Writer writer) {
  std::string out = "\"";
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    // Only the units of this piece are looked at. When the cut falls inside a pair, its first half
    // is the last unit here and counts as lone, which is the situation the tests want to produce.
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
      // The second half is written here and skipped by the increment; without that, the next round
      // would write it again. Only the ASCII writer gets here with a pair, as halves are far above
      // 0x20.
      if (paired) out += escape_of(units[++i]);
    } else if (paired) {
      // Reverses the split in utf16_of: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200, which is
      // U+1F600, written as plain UTF-8.
      base::append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      // The second half has been used up in the joined character, so it must not be visited as a
      // unit of its own.
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // Reached by a lone half under the JavaScript writer; the ASCII writer has escaped it
      // further up. A half has no valid UTF-8 form, so an escape is the way to carry it.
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

// The samples are both input and expected output, so a change here needs no second edit. They mix
// characters of one and two UTF-16 units with quotes, newlines and tabs, so that the cuts meet
// escaped and unescaped units.
const std::string kThinking = "Think \xF0\x9F\xA4\x94 about \xE6\x80\x9D\xE8\x80\x83, \"quoted\"\n\tthen \xF0\x9F\x8E\x89";
const std::string kText =
    "emoji \xF0\x9F\x98\x80\xF0\x9F\x8E\x89 line\nCJK \xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97 \xF0\xA0\x80\x8B"
    " a \\ backslash, \"quotes\", a\ttab, \xF0\x9D\x84\x9E and \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB.";
// This is JSON text that travels inside a JSON string, so its quotes and backslashes are escaped a
// second time by literal_of. A single piece is usually not valid JSON; the parser has to join the
// pieces before it reads them.
const std::string kArguments = "{\"path\":\"docs/\xF0\x9F\x98\x80 \xE6\x96\x87\xE4\xBB\xB6.txt\",\"note\":\"a \\\"q\\\" \xF0\x9F\x8E\x89\"}";

// Takes the inside of the delta object as raw JSON, for instance "content":"hi" with its quotes,
// and inserts it unchanged. The caller must supply well-formed members, already escaped.
std::string chat_delta(std::string_view field_and_value) {
  return R"({"id":"c1","object":"chat.completion.chunk","created":1,"model":"m","choices":[{"index":0,"delta":{)" +
         std::string(field_and_value) + R"(},"finish_reason":null}]})";
}

std::string chat_body(std::size_t units, Writer writer) {
  std::vector<SseEvent> events;
  for (const auto& piece : pieces_of(kThinking, units, writer)) events.emplace_back(chat_delta(R"("reasoning_content":)" + piece));
  for (const auto& piece : pieces_of(kText, units, writer)) events.emplace_back(chat_delta(R"("content":)" + piece));
  // The call is opened with its id, its name and empty arguments. The pieces that follow carry
  // nothing but the index, so index 0 is what ties them to this call.
  events.emplace_back(chat_delta(R"("tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"read","arguments":""}}])"));
  for (const auto& piece : pieces_of(kArguments, units, writer)) {
    events.emplace_back(chat_delta(R"("tool_calls":[{"index":0,"function":{"arguments":)" + piece + "}}]"));
  }
  // The ending comes in a chunk of its own with an empty delta, after the arguments are complete;
  // the test expects it to be reported as StopReason::ToolUse.
  events.emplace_back(R"({"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})");
  events.emplace_back("[DONE]");
  return vorl::testing::sse_text(events);
}

std::string messages_body(std::size_t units, Writer writer) {
  std::vector<SseEvent> events;
  auto add = [&](std::string name, std::string data) { events.emplace_back(std::move(name), std::move(data)); };
  // Writes one content block as a start event, a delta for each piece and a stop event, all with
  // the same index. The delta's type and the field holding the text are separate parameters
  // because they differ between block kinds, as with input_json_delta and partial_json.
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
  // The stop reason and the final output count come after the last block has been closed, and
  // before message_stop ends the reply.
  add("message_delta", R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"output_tokens":9}})");
  add("message_stop", R"({"type":"message_stop"})");
  return vorl::testing::sse_text(events);
}

enum class Protocol { ChatCompletions, Messages };

// Sets up the parser for a protocol over chunks held in memory. The pieces stand for what arrives
// from the network at one time and need not match lines or events. Prices default to zero for
// tests that do not look at cost, and since the token is created here and kept by no test, nothing
// cancels the stream.
std::unique_ptr<EventStream> parser_of(Protocol protocol, std::vector<std::string> pieces, Cost prices = {}) {
  auto chunks = std::make_unique<MemoryChunks>(std::move(pieces));
  if (protocol == Protocol::ChatCompletions) {
    return std::make_unique<ChatStreamParser>(
        std::move(chunks), ReplyModel{"m", "prov", Api::OpenAiCompletions, prices}, base::CancelToken());
  }
  return std::make_unique<AnthropicStreamParser>(
      std::move(chunks), ReplyModel{"m", "prov", Api::AnthropicCompatMessages, prices}, base::CancelToken());
}

// Runs the same samples through both protocols, both writers and two cut sizes. Neither 7 nor 3 is
// a multiple of two, so the cuts do not keep to one side of the pairs.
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
    // The body is handed over as a single chunk, so a failure here points to the joining of deltas
    // and not to the splitting of the byte stream.
    auto stream = parser_of(c.protocol, {chat ? chat_body(c.units, c.writer) : messages_body(c.units, c.writer)});
    std::string text_deltas, thinking_deltas;
    std::optional<AssistantMessage> done;
    // The stream ends with an empty optional. An item that is present can still hold an error
    // instead of an event, which is why it is checked before it is dereferenced a second time.
    while (auto item = stream->next()) {
      ASSERT_TRUE(item->has_value());
      if (const auto* d = (*item)->get_if<StreamEvent::TextDelta>()) text_deltas += d->delta;
      if (const auto* d = (*item)->get_if<StreamEvent::ThinkingDelta>()) thinking_deltas += d->delta;
      if (const auto* d = (*item)->get_if<StreamEvent::Done>()) done = d->message;
    }
    EXPECT_EQ(text_deltas, kText);
    EXPECT_EQ(thinking_deltas, kThinking);
    ASSERT_TRUE(done);
    // The finished message is checked apart from the deltas, because a caller may use either one
    // and both have to carry the whole text.
    std::string text, thinking;
    std::optional<JsonValue> arguments;
    for (const ContentBlock& block : done->content) {
      if (const auto* b = block.get_if<ContentBlock::Text>()) text = b->text;
      if (const auto* b = block.get_if<ContentBlock::Thinking>()) thinking = b->thinking;
      if (const auto* b = block.get_if<ContentBlock::ToolCall>()) arguments = b->arguments;
    }
    EXPECT_EQ(text, kText);
    EXPECT_EQ(thinking, kThinking);
    // The arguments are compared as parsed JSON and not as text, so the spacing of a serialised
    // form has no influence.
    EXPECT_EQ(arguments, JsonValue::parse(kArguments));
    EXPECT_EQ(done->stop_reason, StopReason::ToolUse);
    // Correct output alone does not pass: a captured line that speaks of something skipped or of a
    // parse error fails the case, and is printed with the failure.
    for (const std::string& line : capture.lines()) {
      EXPECT_EQ(line.find("skipped"), std::string::npos) << line;
      EXPECT_EQ(line.find("parse error"), std::string::npos) << line;
    }
  }
}

// What a reply came to: its deltas, the calls handed on ("name#id args", one
// a line), and its ending.
struct Outcome {
  // The defaults let a table name just the fields a case is about. Text, thinking, calls, done and
  // error are all compared, so one that is left out is expected to stay empty or false.
  std::string text{};
  std::string thinking{};
  std::string calls{};
  bool done = false;
  std::string error{};  // the Error's text, when it ended as one
  Usage usage{};        // of the Done or the Error
};

// Reads a stream to its end and folds the events into one value. The deltas are appended, finished
// calls are added as lines, and the ending sets either done or error along with the usage.
Outcome outcome_of(EventStream& stream) {
  Outcome out;
  while (auto item = stream.next()) {
    // EXPECT is used because an ASSERT would need a function returning void. The break below
    // therefore has to stop the loop before a missing event is dereferenced.
    EXPECT_TRUE(item->has_value()) << item->error().text();
    if (!item->has_value()) break;
    const StreamEvent& event = **item;
    if (const auto* d = event.get_if<StreamEvent::TextDelta>()) out.text += d->delta;
    if (const auto* d = event.get_if<StreamEvent::ThinkingDelta>()) out.thinking += d->delta;
    if (const auto* d = event.get_if<StreamEvent::ToolCallEnd>()) {
      const ToolCall& call = d->tool_call;
      // The call is taken from its end event, when the arguments are complete, so a call that was
      // cut off leaves no line here.
      out.calls += call.name + "#" + call.id + " " + call.arguments.dump() + "\n";
    }
    if (const auto* d = event.get_if<StreamEvent::Done>()) {
      out.done = true;
      out.usage = d->message.usage;
    }
    if (const auto* e = event.get_if<StreamEvent::Error>()) {
      out.error = e->error.error_message.value_or("");
      out.usage = e->error.usage;
    }
  }
  return out;
}

// Wraps deltas into a complete reply that ends with "stop". Each entry is the raw inside of one
// delta, in the form chat_delta takes.
std::string chat_reply(const std::vector<std::string>& deltas, std::string_view usage = "") {
  std::vector<SseEvent> events;
  for (const std::string& d : deltas) events.emplace_back(chat_delta(d));
  events.emplace_back(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})");
  // The usage comes after the finish reason, in a chunk without choices. A reader that stopped at
  // the finish reason would miss these counts.
  if (!usage.empty()) events.emplace_back(R"({"choices":[],"usage":)" + std::string(usage) + "}");
  events.emplace_back("[DONE]");
  return vorl::testing::sse_text(events);
}

// The input count of 3 comes from this event, while stop_with later reports 9 for output. A case
// that uses both and checks its counts thus expects Tokens{3, 9}, not the initial output count of
// 1.
constexpr std::string_view kMessageStart =
    R"({"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","content":[],"model":"m","stop_reason":null,"usage":{"input_tokens":3,"output_tokens":1}}})";

std::string messages_reply(const std::vector<std::pair<std::string, std::string>>& events) {
  std::vector<SseEvent> out;
  for (const auto& [name, data] : events) out.emplace_back(name, data);
  return vorl::testing::sse_text(out);
}

// Makes a single text delta; the events that open and close the block are up to the caller, and
// some cases leave them out. The text is inserted without escaping, so it must not hold quotes,
// backslashes or line breaks.
std::string text_block(int index, std::string_view text) {
  const std::string at = std::to_string(index);
  return R"({"type":"content_block_delta","index":)" + at + R"(,"delta":{"type":"text_delta","text":")" +
         std::string(text) + R"("}})";
}

// The argument is the complete delta object, braces included. The output count is fixed at 9, so a
// case that needs another count writes its own event.
std::string stop_with(std::string_view delta) {
  return R"({"type":"message_delta","delta":)" + std::string(delta) + R"(,"usage":{"output_tokens":9}})";
}

// The id differs from the one in kMessageStart. Sent twice, this event is the same message
// starting over, which is accepted; followed by kMessageStart it is a second message, which must
// end in an error.
const std::string kHelloStart =
    R"({"type":"message_start","message":{"id":"msg_hello","type":"message","role":"assistant","content":[],"model":"m","stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":17,"output_tokens":1}}})";

// Inserted unescaped into JSON and also expected word for word in the error text, so it has to
// stay free of characters that JSON would escape.
const std::string kRefusalExplanation = "This request asks for help with something the usage policy does not allow.";

// The input and output counts a reply's usage should end with.
struct Tokens {
  std::uint32_t input = 0;
  std::uint32_t output = 0;
};

// The finish reason is raw JSON as well: the default is a bare null, and a caller passes "stop"
// together with its quotes.
std::string chat_choice(int index, std::string_view delta, std::string_view finish = "null") {
  return R"({"id":"c1","object":"chat.completion.chunk","created":1,"model":"m","choices":[{"index":)" +
         std::to_string(index) + R"(,"delta":{)" + std::string(delta) + R"(},"finish_reason":)" +
         std::string(finish) + "}]}";
}

// Each row pairs a complete reply body with the outcome it must lead to. The bodies are written by
// hand because their form is the point, and a row can expect a normal ending or a particular error
// text.
TEST(RecordedReplies, EachServicesFormOfContentThinkingCacheAndEndingIsRead) {
  struct Case {
    const char* name;
    Protocol protocol;
    std::string body;
    Outcome want;
    // When this is left empty, the usage counts of the case are not compared at all.
    std::optional<Tokens> tokens{};
  };
  using E = std::pair<std::string, std::string>;
  const std::string tool_start = R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"toolu_1","name":"search","input":{}}})";
  // Stops in the middle of a JSON string, so the call is still open when the next message_start
  // arrives. That case expects no calls: neither this one nor the complete one after it may be
  // handed on.
  const std::string cut_arguments = R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{\"value\":\"Spark"}})";
  // Some rows need a second look. With three choices interleaved, only the pieces of choice 0
  // count, so {"city" and ":0} join to {"city":0}, and the "length" ending of choice 2 does not
  // matter. In the row without blank lines, the chunk that breaks off is dropped and its
  // neighbours still give "ab". Usage in an event of unknown type is ignored, so 11 and 6 stay in
  // place of 99.
  const std::vector<Case> cases = {
      {"content as typed parts, the thinking a list of text parts",
       Protocol::ChatCompletions,
       chat_reply({R"("content":[{"type":"thinking","thinking":[{"type":"text","text":"The user is asking"},{"type":"text","text":" for a sum."}]}])",
                   R"("content":[{"type":"text","text":"2 + 2"},{"type":"text","text":" = 4"}])"}),
       {.text = "2 + 2 = 4", .thinking = "The user is asking for a sum.", .done = true}},
      {"content as typed parts, the thinking a text, a part of another type passed over",
       Protocol::ChatCompletions,
       chat_reply({R"("role":"assistant","content":[{"type":"thinking","thinking":"hm","signature":"s"}])",
                   R"("content":[{"type":"reference","id":7},{"type":"text","text":"Done."}])", R"("content":[])"}),
       {.text = "Done.", .thinking = "hm", .done = true}},
      {"thinking as reasoning", Protocol::ChatCompletions,
       chat_reply({R"("reasoning":"Let me ")", R"("reasoning":"think.")", R"("content":"4")"}),
       {.text = "4", .thinking = "Let me think.", .done = true}},
      {"reasoning_content before reasoning", Protocol::ChatCompletions,
       chat_reply({R"("reasoning_content":"first","reasoning":"first")", R"("reasoning":null,"content":"ok")"}),
       {.text = "ok", .thinking = "first", .done = true}},
      {"content only in parts of types the reader does not know", Protocol::ChatCompletions,
       chat_reply({R"("content":[{"type":"image_url","image_url":{"url":"x"}}])"}),
       {.error = std::string(kUnreadContentText)}},
      {"content in a form no choice can be read from", Protocol::ChatCompletions,
       chat_reply({R"("content":{"text":"2 + 2 = 4"})"}),
       {.error = std::string(kUnreadContentText)}},
      {"a second message while a tool call is open", Protocol::Messages,
       messages_reply({E{"message_start", std::string(kMessageStart)}, E{"content_block_start", tool_start},
                       E{"content_block_delta", cut_arguments}, E{"message_start", std::string(kMessageStart)},
                       E{"content_block_start", tool_start},
                       E{"content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{}"}})"},
                       E{"content_block_stop", R"({"type":"content_block_stop","index":0})"},
                       E{"message_delta", stop_with(R"({"stop_reason":"tool_use","stop_sequence":null})")},
                       E{"message_stop", R"({"type":"message_stop"})"}}),
       {.error = std::string(kSecondMessageText)}},
      {"a refusal with its explanation", Protocol::Messages,
       messages_reply({E{"message_start", std::string(kMessageStart)},
                       E{"content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"},
                       E{"content_block_delta", text_block(0, "I can")},
                       E{"content_block_stop", R"({"type":"content_block_stop","index":0})"},
                       E{"message_delta", stop_with(R"({"stop_reason":"refusal","stop_sequence":null,"stop_details":{"type":"refusal","category":"cyber","explanation":")" + kRefusalExplanation + R"("}})")},
                       E{"message_stop", R"({"type":"message_stop"})"}}),
       {.text = "I can", .error = "The model refused the request: " + kRefusalExplanation},
       Tokens{3, 9}},
      {"a refusal without one", Protocol::Messages,
       messages_reply({E{"message_start", std::string(kMessageStart)},
                       E{"message_delta", stop_with(R"({"stop_reason":"refusal","stop_sequence":null,"stop_details":null})")},
                       E{"message_stop", R"({"type":"message_stop"})"}}),
       {.error = "The model refused the request"}},
      {"the open message started again before any of it came", Protocol::Messages,
       messages_reply({E{"message_start", kHelloStart}, E{"message_start", kHelloStart},
                       E{"content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"},
                       E{"content_block_delta", text_block(0, "Hello, World!")},
                       E{"content_block_stop", R"({"type":"content_block_stop","index":0})"},
                       E{"message_delta", R"({"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"output_tokens":227}})"},
                       E{"message_stop", R"({"type":"message_stop"})"}}),
       {.text = "Hello, World!", .done = true},
       Tokens{17, 227}},
      {"another message started before any of the first came", Protocol::Messages,
       messages_reply({E{"message_start", kHelloStart},
                       E{"message_start", std::string(kMessageStart)},
                       E{"content_block_delta", text_block(0, "Hello")},
                       E{"message_delta", stop_with(R"({"stop_reason":"end_turn","stop_sequence":null})")},
                       E{"message_stop", R"({"type":"message_stop"})"}}),
       {.error = std::string(kSecondMessageText)}},
      {"an event of an unknown type carrying usage", Protocol::Messages,
       messages_reply({E{"message_start", R"({"type":"message_start","message":{"id":"msg_2","type":"message","role":"assistant","content":[],"model":"m","usage":{"input_tokens":11,"output_tokens":1}}})"},
                       E{"content_block_delta", text_block(0, "ok")},
                       E{"message_delta", R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":6}})"},
                       E{"future_event", R"({"type":"future_event","usage":{"input_tokens":99,"output_tokens":99}})"},
                       E{"message_stop", R"({"type":"message_stop"})"}}),
       {.text = "ok", .done = true},
       Tokens{11, 6}},
      {"a Messages event written over two data lines", Protocol::Messages,
       messages_reply({E{"message_start", std::string(kMessageStart)},
                       E{"content_block_delta", "{\"type\":\"content_block_delta\",\"index\":0,\n\"delta\":{\"type\":\"text_delta\",\"text\":\"Hello\"}}"},
                       E{"message_delta", stop_with(R"({"stop_reason":"end_turn","stop_sequence":null})")},
                       E{"message_stop", "{\"type\":\n\"message_stop\"}"}}),
       {.text = "Hello", .done = true}},
      {"a refusal in pieces", Protocol::ChatCompletions,
       chat_reply({R"("role":"assistant","content":null,"refusal":"")", R"("refusal":"I'm very sorry, ","content":null)",
                   R"("refusal":"but I can't assist with that request.","content":null)"},
                  R"({"prompt_tokens":18,"completion_tokens":5,"total_tokens":23})"),
       {.error = "The model refused the request: I'm very sorry, but I can't assist with that request."},
       Tokens{18, 5}},
      {"an answer among several, each chunk one choice", Protocol::ChatCompletions,
       vorl::testing::sse_text({chat_choice(0, R"("content":"{\"city")"), chat_choice(1, R"("content":"{\"city")"),
                                chat_choice(2, R"("content":"{\"city")"), chat_choice(1, R"("content":"\":1}")"),
                                chat_choice(0, R"("content":"\":0}")"), chat_choice(2, R"("content":"\":2}")"),
                                chat_choice(1, "", R"("stop")"), chat_choice(0, "", R"("stop")"),
                                chat_choice(2, "", R"("length")"), "[DONE]"}),
       {.text = R"({"city":0})", .done = true}},
      {"a call whose first piece has null arguments", Protocol::ChatCompletions,
       vorl::testing::sse_text({chat_delta(R"("tool_calls":[{"index":0,"id":"call_7","type":"function","function":{"name":"get_weather","arguments":null}}])"),
                                chat_delta(R"("tool_calls":[{"index":0,"function":{"arguments":"{\"city\":"}}])"),
                                chat_delta(R"("tool_calls":[{"index":0,"function":{"arguments":"\"Paris\"}"}}])"),
                                R"({"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})", "[DONE]"}),
       {.calls = "get_weather#call_7 {\"city\":\"Paris\"}\n", .done = true}},
      {"a chunk written over two data lines", Protocol::ChatCompletions,
       vorl::testing::sse_text({chat_delta(R"("content":"Hello, ")"),
                                "{\"choices\":[{\"index\":0,\n\"delta\":{\"content\":\"World!\"}}]}",
                                R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})", "[DONE]"}),
       {.text = "Hello, World!", .done = true}},
      {"lines without blank ones between, one of them cut off", Protocol::ChatCompletions,
       "data: " + chat_delta(R"("content":"a")") + "\ndata: {\"choices\":[{\"index\":0,\ndata: " +
           chat_delta(R"("content":"b")") + "\ndata: " +
           R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})" + "\ndata: [DONE]\n",
       {.text = "ab", .done = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each body is read whole, in 7-byte pieces and byte by byte. The outcome must not depend on
    // where a chunk ends, even inside a field name or between two line ends.
    for (const std::size_t piece : {c.body.size(), std::size_t{7}, std::size_t{1}}) {
      SCOPED_TRACE("in pieces of " + std::to_string(piece) + " bytes");
      auto stream = parser_of(c.protocol, vorl::testing::split_every(c.body, piece));
      const Outcome got = outcome_of(*stream);
      EXPECT_EQ(got.text, c.want.text);
      EXPECT_EQ(got.thinking, c.want.thinking);
      EXPECT_EQ(got.calls, c.want.calls);
      // The ending is compared from both sides: a row that expects an error also requires that no
      // Done was seen, and a normal row requires an empty error text.
      EXPECT_EQ(got.done, c.want.done);
      EXPECT_EQ(got.error, c.want.error);
      if (c.tokens) {
        EXPECT_EQ(got.usage.input, c.tokens->input);
        EXPECT_EQ(got.usage.output, c.tokens->output);
      }
    }
  }
}

// Checks how cached prompt tokens are found and what they cost. The prompt and completion counts
// are the same in all rows, so just the cached part changes the sums.
TEST(RecordedReplies, CachedTokensAreReadInEitherFormAndPricedAsTheCatalogueSays) {
  struct Case {
    const char* name;
    std::string usage;
    std::uint32_t cache_read;
  };
  // The second row gives two conflicting counts, 800 and 5, so that reading the wrong field first
  // shows up. In the third, a null count has to be taken as 0 and must not spoil the reply.
  const std::vector<Case> cases = {
      {"prompt_tokens_details", R"({"prompt_tokens":1000,"completion_tokens":10,"prompt_tokens_details":{"cached_tokens":800,"audio_tokens":0}})", 800},
      {"the service's own field first",
       R"({"prompt_tokens":1000,"completion_tokens":10,"prompt_cache_hit_tokens":800,"prompt_cache_miss_tokens":200,"prompt_tokens_details":{"cached_tokens":5}})",
       800},
      {"details without a count", R"({"prompt_tokens":1000,"completion_tokens":10,"prompt_tokens_details":{"cached_tokens":null}})", 0},
  };
  // The prices that are not zero all differ, so a count multiplied by the wrong one changes the
  // result.
  const Cost prices{2e-6, 8e-6, 5e-7, 0.0, 0.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = parser_of(Protocol::ChatCompletions, {chat_reply({R"("content":"ok")"}, c.usage)}, prices);
    const Outcome got = outcome_of(*stream);
    // An Error fills in the usage too, so the normal ending is required before the counts are
    // judged.
    ASSERT_TRUE(got.done);
    EXPECT_EQ(got.usage.input, 1000U);
    EXPECT_EQ(got.usage.cache_read, c.cache_read);
    // The prompt count holds the cached tokens: the rest at the input price,
    // the cached ones at the catalogue's cache price.
    EXPECT_DOUBLE_EQ(got.usage.cost.input, (1000 - c.cache_read) * prices.input);
    // With 800 of 1000 prompt tokens cached, 200 are charged as input and 800 as cache reads;
    // charging the full 1000 as input would count the cached ones twice.
    EXPECT_DOUBLE_EQ(got.usage.cost.cache_read, c.cache_read * prices.cache_read);
    // The output cost has no check of its own. It is covered here, as the other two parts of the
    // sum have already been compared: 10 completion tokens at the output price must make up the
    // rest.
    EXPECT_DOUBLE_EQ(got.usage.cost.total, got.usage.cost.input + 10 * prices.output + got.usage.cost.cache_read);
  }
}

// Covers the reply that arrives as one JSON object. It is turned into a message and then replayed
// as events, so outcome_of can read it like a streamed one, and the error texts are the same as in
// the streamed rows.
TEST(RecordedReplies, AWholeMessagesReplyThatRefusesSaysSoWithItsExplanation) {
  struct Case {
    const char* name;
    std::string details;
    std::string error;
  };
  // The details are raw JSON put in place of the value: an object with an explanation, or a bare
  // null, which leaves the plain sentence without a colon.
  const std::vector<Case> cases = {
      {"with an explanation", R"({"type":"refusal","category":null,"explanation":")" + kRefusalExplanation + R"("})",
       "The model refused the request: " + kRefusalExplanation},
      {"without", "null", "The model refused the request"},
  };
  Model model;
  model.api = Api::AnthropicMessages;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JsonValue reply = JsonValue::parse(
        R"({"id":"msg_1","type":"message","role":"assistant","content":[{"type":"text","text":"I can"}],"stop_reason":"refusal","stop_details":)" +
        c.details + R"(,"usage":{"input_tokens":3,"output_tokens":2}})");
    auto stream = events_of_complete_message(message_from_json_reply(reply, model));
    const Outcome got = outcome_of(*stream);
    // The reply holds some text before it refuses, yet that must not make it count as a normal
    // ending.
    EXPECT_FALSE(got.done);
    EXPECT_EQ(got.error, c.error);
  }
}

}  // namespace
}  // namespace vorl::llm::providers
