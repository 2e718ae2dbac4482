// The chat-completions reply parser, fed from memory.
#include "llm/providers/chat_stream_parser.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "llm/providers/log_capture_for_tests.hpp"
#include "llm/providers/provider_fixture_for_tests.hpp"
#include "testing/sse.hpp"

namespace vorl::llm::providers {
namespace {

using vorl::testing::sse_text;
using vorl::testing::SseEvent;

// Feeds chat-completions replies from memory to ChatStreamParser and checks the events it hands
// out, the finished message, the log lines and the raw dump file. The builder functions write JSON
// payloads, sse_text frames them as a body, and the fixture opens a stream on that body and pulls
// it to the end. Most cases run with a copy of the fixture's token; some also run without one,
// because the parser then follows other rules. A case that reads the log must create its
// LogCapture before the stream is pulled, since only messages written while it exists are kept.
class ChatStreamParserTest : public ::testing::Test {
 protected:
  // Each string becomes one body chunk, so a test decides where the body is split by how it cuts
  // the strings. The prices given here, 0.001 for input and 0.002 for output, are the ones behind
  // the expected costs.
  EventStreamPtr open(std::vector<std::string> chunks, bool with_cancel = true) {
    std::optional<base::CancelToken> cancel;
    if (with_cancel) cancel = token_;
    return std::make_unique<ChatStreamParser>(std::make_unique<MemoryChunks>(std::move(chunks)),
                                              ReplyModel{"m1", "prov", Api::DeepSeekChat, Cost{0.001, 0.002, 0.0, 0.0, 0.0}},
                                              cancel);
  }
  // A whole reply: `events`, then the end marker.
  EventStreamPtr open_sse(std::vector<SseEvent> events, bool with_cancel = true) {
    // The marker is added here, so a reply that has to end without it must go through open()
    // instead.
    events.emplace_back("[DONE]");
    return open({sse_text(events)}, with_cancel);
  }
  // Keeps failed items as well as events, which lets a test look at a read error as the last item.
  static std::vector<StreamItem> drain(EventStream& stream) {
    std::vector<StreamItem> items;
    while (auto item = stream.next()) items.push_back(std::move(*item));
    return items;
  }
  // For replies that should hold no failed item: one that turns up fails the test and is left out,
  // so the positions of later events shift. An Error event is not a failed item and passes
  // through.
  static std::vector<StreamEvent> events(EventStream& stream) {
    std::vector<StreamEvent> out;
    for (auto& item : drain(stream)) {
      EXPECT_TRUE(item.has_value());
      if (item) out.push_back(std::move(*item));
    }
    return out;
  }
  // The result points into `events`, so the caller has to keep that vector alive, and it must not
  // be empty because back() is read.
  static const StreamEvent::Done& done(const std::vector<StreamEvent>& events) {
    const auto* d = events.back().get_if<StreamEvent::Done>();
    EXPECT_NE(d, nullptr);
    // Stands in when the last event is not Done: the test has already failed by then, and the
    // checks that follow read an empty message instead of a null pointer. It is static so that the
    // returned reference outlives the call.
    static StreamEvent::Done none;
    return d ? *d : none;
  }
  // Reduces events to their variant positions, so a whole sequence can be compared with the
  // constants below in one check.
  static std::vector<std::size_t> kinds(const std::vector<StreamEvent>& events) {
    std::vector<std::size_t> out;
    for (const auto& e : events) out.push_back(e.value.index());
    return out;
  }

  base::CancelToken token_;
};

// The value is pasted in without escaping, so quotes and backslashes must arrive already escaped
// for JSON.
std::string delta(std::string_view field, std::string_view value) {
  return std::string(R"({"choices":[{"index":0,"delta":{")") + std::string(field) + R"(":")" +
         std::string(value) + R"("}}]})";
}

// An empty id or name leaves its key out, which is how a continuation piece looks; arguments are
// written even when empty. The arguments are JSON inside a JSON string, hence the \" in the
// callers' raw strings.
std::string tool_piece(int index, std::string_view id, std::string_view name, std::string_view args) {
  std::string call = R"({"index":)" + std::to_string(index);
  if (!id.empty()) call += R"(,"id":")" + std::string(id) + '"';
  call += R"(,"function":{)";
  if (!name.empty()) call += R"("name":")" + std::string(name) + R"(",)";
  call += R"("arguments":")" + std::string(args) + R"("}})";
  return R"({"choices":[{"index":0,"delta":{"tool_calls":[)" + call + "]}}]}";
}

std::string finish(std::string_view reason) {
  return R"({"choices":[{"index":0,"delta":{},"finish_reason":")" + std::string(reason) + R"("}]})";
}

// These numbers must follow the order of the alternatives in StreamEvent's variant; moving an
// alternative there breaks the comparisons without a compile error.
constexpr std::size_t kStart = 0, kTextStart = 1, kTextDelta = 2, kTextEnd = 3, kThinkingStart = 4,
                      kThinkingDelta = 5, kThinkingEnd = 6, kToolStart = 7, kToolDelta = 8,
                      kToolEnd = 9, kDone = 10;

TEST_F(ChatStreamParserTest, StreamsReasoningTextUsageAndCost) {
  // Usage comes twice and the later one replaces the earlier: added up, the input would be 101
  // instead of 100. The cost is 70 x 0.001 = 0.07 and 30 x 0.0001 = 0.003 for input, plus 20 x
  // 0.002 = 0.04 for output, 0.113 in all. The end marker is sent twice too, yet one Done is
  // expected.
  auto stream = open_sse({delta("reasoning_content", "hm"), delta("reasoning_content", "m"),
                          delta("content", "Hi"), delta("content", " there"),
                          R"({"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":1}})",
                          R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}],)"
                          R"("usage":{"prompt_tokens":100,"completion_tokens":20,"prompt_cache_hit_tokens":30}})",
                          "[DONE]"});
  auto ev = events(*stream);
  // The thinking block is not closed when text begins: both ends come after the last delta, in
  // block order. No TextStart is expected here.
  EXPECT_EQ(kinds(ev), (std::vector<std::size_t>{kStart, kThinkingStart, kThinkingDelta, kThinkingDelta,
                                                 kTextDelta, kTextDelta, kThinkingEnd, kTextEnd, kDone}));
  const auto& message = done(ev).message;
  ASSERT_EQ(message.content.size(), 2U);
  EXPECT_EQ(message.content[0], ContentBlock(ContentBlock::Thinking{"hmm", std::nullopt}));
  EXPECT_EQ(message.content[1], ContentBlock(ContentBlock::Text{"Hi there", std::nullopt}));
  EXPECT_EQ(message.stop_reason, StopReason::Stop);
  EXPECT_EQ(message.model, "m1");
  EXPECT_EQ(message.api, Api::DeepSeekChat);
  // The 30 cached tokens are among the 100: 70 at the input price, 30 at a
  // tenth of it where the catalogue names no cache price.
  test::expect_usage(message.usage, {.input = 100, .output = 20, .cache_read = 30, .total_tokens = 120,
                                     .cost_input = 0.07, .cost_output = 0.04, .cost_total = 0.113});
  // Deltas carry a copy of the message without the text so far.
  EXPECT_TRUE(ev[4].get_if<StreamEvent::TextDelta>()->partial.content.empty());
}

TEST_F(ChatStreamParserTest, AssemblesInterleavedToolCallsIntoTheirOwnBlocks) {
  // Call 1 arrives first and takes block 0, call 0 takes block 1. The text came before both but
  // gets its block only at the end, so it lands at position 2.
  auto stream = open_sse({delta("content", "ok"), tool_piece(1, "c_b", "write", ""),
                          tool_piece(0, "c_a", "read", R"({\"p\":)"), tool_piece(1, "", "", R"({\"q\":2})"),
                          tool_piece(0, "", "", R"(1})"), finish("tool_calls")});
  auto ev = events(*stream);
  std::vector<std::pair<std::uint64_t, std::string>> deltas;
  std::vector<StreamEvent::ToolCallEnd> ends;
  for (const auto& e : ev) {
    if (auto* d = e.get_if<StreamEvent::ToolCallDelta>()) deltas.emplace_back(d->content_index, d->delta);
    if (auto* end = e.get_if<StreamEvent::ToolCallEnd>()) ends.push_back(*end);
  }
  // The first pair is empty because a call that has started emits a delta even for a piece without
  // argument text.
  EXPECT_EQ(deltas, (std::vector<std::pair<std::uint64_t, std::string>>{
                        {0, ""}, {1, R"({"p":)"}, {0, R"({"q":2})"}, {1, "1}"}}));
  ASSERT_EQ(ends.size(), 2U);
  EXPECT_EQ(ends[0].content_index, 1U);  // index 0 finishes first, in its own block
  EXPECT_EQ(ends[0].tool_call, (ToolCall{"c_a", "read", JsonValue::parse(R"({"p":1})")}));
  EXPECT_EQ(ends[1].content_index, 0U);
  EXPECT_EQ(ends[1].tool_call, (ToolCall{"c_b", "write", JsonValue::parse(R"({"q":2})")}));
  const auto& message = done(ev).message;
  EXPECT_EQ(message.stop_reason, StopReason::ToolUse);
  ASSERT_EQ(message.content.size(), 3U);
  EXPECT_EQ(std::get<ContentBlock::ToolCall>(message.content[0].value).name, "write");
  EXPECT_EQ(std::get<ContentBlock::ToolCall>(message.content[1].value).arguments,
            JsonValue::parse(R"({"p":1})"));
  EXPECT_TRUE(message.content[2].is<ContentBlock::Text>());
}

TEST_F(ChatStreamParserTest, GivesIdlessCallsDistinctIdsThatTheBlocksKeep) {
  // Without an id, a call is started by its name together with argument text, so "{}" matters
  // here: empty arguments would not announce it.
  auto stream = open_sse({tool_piece(0, "", "read", "{}"), tool_piece(1, "", "read", "{}")});
  auto ev = events(*stream);
  const auto& message = done(ev).message;
  std::vector<std::string> end_ids;
  for (const auto& e : ev)
    if (auto* end = e.get_if<StreamEvent::ToolCallEnd>()) end_ids.push_back(end->tool_call.id);
  ASSERT_EQ(end_ids.size(), 2U);
  EXPECT_NE(end_ids[0], end_ids[1]);
  // One index serves both lists because the calls start in the order 0, 1 and also finish in index
  // order.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(std::get<ContentBlock::ToolCall>(message.content[i].value).id, end_ids[i]);
  }
  // Without a finish reason the stop reason is left as it was.
  EXPECT_EQ(message.stop_reason, StopReason::Stop);
}

TEST_F(ChatStreamParserTest, FinishReasonsSetTheStopReason) {
  struct Case {
    const char* name;
    std::vector<SseEvent> events;
    bool with_cancel;
    StopReason reason;
  };
  // Has an id and a name but no argument text, so the call does not count as complete.
  std::string incomplete = tool_piece(0, "c", "read", "");
  // The two rows with an incomplete call show the difference a token makes: with one, "tool_calls"
  // leaves Stop in place; without one, even "length" turns into ToolUse. With no calls at all
  // nothing is incomplete, so "tool_calls" gives ToolUse. The last two rows have no finish reason,
  // so only the tag in the reasoning can change the result.
  const std::vector<Case> cases = {
      {"length", {delta("content", "a"), finish("length")}, true, StopReason::Length},
      {"later overrides", {finish("length"), finish("stop")}, true, StopReason::Stop},
      {"other text", {finish("content_filter")}, true, StopReason::Stop},
      {"tool_calls without calls", {finish("tool_calls")}, true, StopReason::ToolUse},
      {"tool_calls while a call is incomplete", {incomplete, finish("tool_calls")}, true, StopReason::Stop},
      {"plain variant forces ToolUse", {incomplete, finish("length")}, false, StopReason::ToolUse},
      {"reasoning writes a tool call", {delta("reasoning_content", "<tool_call>x")}, true, StopReason::ToolUse},
      {"tag is case-sensitive", {delta("reasoning_content", "<TOOL_CALL>x")}, true, StopReason::Stop},
  };
  for (const Case& c : cases) {
    auto stream = open_sse(c.events, c.with_cancel);
    auto ev = events(*stream);
    EXPECT_EQ(done(ev).reason, c.reason) << c.name;
    EXPECT_EQ(done(ev).message.stop_reason, c.reason) << c.name;
  }
}

TEST_F(ChatStreamParserTest, ReadsCrLfLinesAndTheirDoneMarker) {
  test::LogCapture capture(kOpenAiCompatLogTarget);
  auto stream = open({sse_text({delta("content", "a"), "[DONE]"}, vorl::testing::LineEnd::CrLf)});
  auto ev = events(*stream);
  EXPECT_EQ(done(ev).message.content.at(0), ContentBlock(ContentBlock::Text{"a", std::nullopt}));
  // A carriage return left on the marker would keep it from matching "[DONE]" and it would be read
  // as JSON, which this log line would give away.
  EXPECT_FALSE(capture.contains("Failed to parse as JSON value"));
}

TEST_F(ChatStreamParserTest, JoinsACharacterSplitAcrossChunks) {
  std::string body = sse_text({delta("content", "\xE2\x82\xAC"), "[DONE]"});
  // The character is three bytes long; the cut falls after the first, so neither chunk holds valid
  // UTF-8 by itself.
  std::size_t cut = body.find('\xE2') + 1;
  auto stream = open({body.substr(0, cut), body.substr(cut)});
  auto ev = events(*stream);
  EXPECT_EQ(done(ev).message.content.at(0), ContentBlock(ContentBlock::Text{"\xE2\x82\xAC", std::nullopt}));
}

TEST_F(ChatStreamParserTest, SkipsLinesThatAreNotChunks) {
  test::LogCapture capture(kOpenAiCompatLogTarget);
  // "42" is valid JSON but no chunk. The "x" line shows that the blank after "data:" is optional
  // and that lines after the end marker are still read. The last line has no line feed and is
  // never handled, so the text is "x" and not "xtail".
  auto stream = open({"data:\n", "data: 42\n", "event: ping\n", "data: [DONE]\n",
                      "data:" + delta("content", "x") + "\n", "data: " + delta("content", "tail")});
  auto ev = events(*stream);
  EXPECT_EQ(done(ev).message.content.at(0), ContentBlock(ContentBlock::Text{"x", std::nullopt}));
  EXPECT_TRUE(capture.contains("This line will be skipped"));
  EXPECT_TRUE(capture.contains("Extracted 0 choices from partial JSON, data='42'"));
}

// Servers and proxies write an error into a stream that began with 200.
TEST_F(ChatStreamParserTest, AnErrorPayloadEndsTheStreamWithTheServicesMessage) {
  struct Case {
    const char* name;
    std::string payload;
    std::string text;
  };
  // The text shown is the error's message, or its type where there is no message. The last row
  // makes sure that choices which cannot be read do not hide the error beside them.
  const std::vector<Case> cases = {
      {"message",
       R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})",
       "Incorrect API key provided."},
      {"type alone", R"({"error":{"type":"server_error"}})", "server_error"},
      {"beside choices that do not read", R"({"choices":null,"error":{"message":"Overloaded"}})", "Overloaded"},
  };
  for (const Case& c : cases) {
    for (bool with_cancel : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", token " << with_cancel);
      test::LogCapture capture(kOpenAiCompatLogTarget);
      auto stream = open_sse({delta("content", "Hi"), c.payload, delta("content", "lost")}, with_cancel);
      auto items = drain(*stream);
      // Four items with the error last mean that the delta after it is dropped, and that the open
      // text block gets no end event.
      ASSERT_EQ(items.size(), 4U);
      EXPECT_TRUE(items[2]->is<StreamEvent::TextDelta>());
      const auto* error = items[3]->get_if<StreamEvent::Error>();
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->reason, StopReason::Error);
      EXPECT_EQ(error->error.error_message, c.text);
      EXPECT_TRUE(capture.contains("Stream error event: " + c.text));
    }
  }
}

TEST_F(ChatStreamParserTest, CancellationEndsWithAbortedAndNoBlocks) {
  auto stream = open_sse({delta("content", "a"), delta("content", "b")});
  ASSERT_TRUE(stream->next());  // Start
  // The stream holds a copy of this token, so cancelling must reach it through state the copies
  // share. Both deltas are in the body, yet the next pull gives the Aborted error and nothing
  // else.
  token_.cancel();
  auto items = drain(*stream);
  ASSERT_EQ(items.size(), 1U);
  const auto* error = items[0]->get_if<StreamEvent::Error>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->reason, StopReason::Aborted);
  EXPECT_EQ(error->error.error_message, "Request was aborted");
  EXPECT_TRUE(error->error.content.empty());
  EXPECT_EQ(error->error.usage, Usage{});
}

// Gives one readable chunk without an end marker, then a transport error on each later call, so
// the failure hits a reply that is still under way.
class FailingChunks final : public ChunkSource {
 public:
  std::expected<std::optional<std::string>, base::http::Error> next_chunk() override {
    if (first_) {
      first_ = false;
      return sse_text({delta("content", "a")});
    }
    return std::unexpected(base::http::Error{base::http::ErrorKind::Transport, "connection reset"});
  }

 private:
  bool first_ = true;
};

TEST_F(ChatStreamParserTest, AReadErrorEndsWithAnHttpErrorInBothVariants) {
  for (bool with_cancel : {true, false}) {
    std::optional<base::CancelToken> cancel;
    if (with_cancel) cancel = token_;
    // Built directly because open() can only supply chunks from memory.
    ChatStreamParser stream(std::make_unique<FailingChunks>(), ReplyModel{}, cancel);
    auto items = drain(stream);
    ASSERT_FALSE(items.empty());
    ASSERT_FALSE(items.back().has_value()) << with_cancel;
    EXPECT_EQ(items.back().error(), LlmError::http("connection reset"));
    // The text delta comes right before the failure: a read error closes no open block and sends
    // no Done.
    EXPECT_TRUE(items[items.size() - 2]->is<StreamEvent::TextDelta>());
  }
}

// Takes the rest of the first matching log line as the path, so it relies on the path being the
// end of that message. Returns an empty string when no dump was reported.
std::string saved_dump_path(const test::LogCapture& capture) {
  constexpr std::string_view kSaved = "Saved raw SSE stream to: ";
  for (const auto& line : capture.lines()) {
    if (auto at = line.find(kSaved); at != std::string::npos) return line.substr(at + kSaved.size());
  }
  return {};
}

TEST_F(ChatStreamParserTest, RecoversEmptyArgumentsFromTheRawDumpAndRemovesIt) {
  test::LogCapture capture(kOpenAiCompatLogTarget);
  // The last line has no line feed: the parser never handles it, the dump keeps
  // it. The reply is cut short and ends in an error, with the call recovered.
  std::string body = sse_text({tool_piece(0, "c", "read", "")}) + "data: " + tool_piece(0, "", "", R"({\"p\":1})");
  auto stream = open({body});
  std::optional<StreamEvent::ToolCallEnd> end;
  // Stops at the call's end event, before the closing error is pulled, because the dump file still
  // has to exist for the checks below.
  while (!end) {
    auto item = stream->next();
    ASSERT_TRUE(item && *item);
    if (auto* e = (*item)->get_if<StreamEvent::ToolCallEnd>()) end = *e;
  }
  EXPECT_EQ(end->tool_call.arguments, JsonValue::parse(R"({"p":1})"));
  // {"p":1} is 7 characters once the JSON escapes are undone.
  EXPECT_TRUE(capture.contains("Recovered 7 chars for tool args[0]"));

  std::filesystem::path path = saved_dump_path(capture);
  ASSERT_TRUE(std::filesystem::exists(path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits. Only the owner may read or write the dump, and only the
  // owner may enter its directory.
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700U);
  EXPECT_EQ(path.filename().string().rfind("vorl_sse_", 0), 0U);

  stream.reset();  // dropped before Done
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ChatStreamParserTest, RemovesTheDumpAsDoneIsHandedOver) {
  test::LogCapture capture(kOpenAiCompatLogTarget);
  auto stream = open_sse({tool_piece(0, "c", "read", "")});
  StreamItem last = *stream->next();
  while (!last->is<StreamEvent::Done>()) last = *stream->next();
  std::filesystem::path path = saved_dump_path(capture);
  // Without this check an empty path would pass the next line, since it names no existing file.
  ASSERT_FALSE(path.empty());
  // The stream is still alive here, so it was the handing over of Done that removed the file, not
  // the destructor.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ChatStreamParserTest, RecoveryIgnoresDataLinesWithoutTheBlank) {
  // The missing blank is the only real difference from the recovery test above: the dump reader
  // wants "data: " exactly, so the arguments fall back to an empty object.
  std::string body = sse_text({tool_piece(0, "c", "read", "")}) + "data:" + tool_piece(0, "", "", R"({\"p\":1})");
  auto stream = open({body});
  auto ev = events(*stream);
  const auto* cut = ev.back().get_if<StreamEvent::Error>();  // no end marker came
  ASSERT_NE(cut, nullptr);
  // Unlike a cancelled reply, one that was cut short keeps its blocks in the error's message.
  EXPECT_EQ(std::get<ContentBlock::ToolCall>(cut->error.content.at(0).value).arguments,
            JsonValue::object());
}

}  // namespace
}  // namespace vorl::llm::providers
