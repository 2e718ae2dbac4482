// The Messages provider against a loopback fake server: the exact request and
// key sources, streamed replies in any chunking, tool calls, usage, cut-off
// and error endings, cancellation, the JSON reply and refusals.
#include "llm/providers/anthropic.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "llm/provider_http.hpp"
#include "llm/providers/anthropic_stream_parser.hpp"
#include "llm/providers/log_capture_for_tests.hpp"
#include "llm/providers/provider_fixture_for_tests.hpp"
#include "llm/providers/provider_request.hpp"
#include "llm/providers/raw_dump.hpp"
#include "llm/registry.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/sse.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::llm::providers {
namespace {

using test::own_headers;
using test::ScopedEnv;
using vorl::testing::Reply;
using vorl::testing::SseEvent;

// Cases take this set before and after a run and compare the two, so a dump left behind shows up
// as a difference. The name prefix keeps other files in the same folder out of the comparison.
std::set<std::string> dump_files() {
  std::set<std::string> out;
  std::error_code ec;
  // With an error code the iterator becomes the end iterator on failure instead of throwing, so a
  // folder that does not exist yet counts as one without dumps.
  for (const auto& entry : std::filesystem::directory_iterator(RawDump::folder(), ec)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("vorl_sse_anthropic_")) out.insert(name);
  }
  return out;
}

// One line per item, enough to tell order, indexes and pieces apart.
std::string describe(const StreamItem& item) {
  // A failed item holds no event at all. Its "LlmError:" prefix keeps it apart from the "Error
  // ..." line of a StreamEvent::Error, which is an ordinary event that carries a message.
  if (!item) return "LlmError:" + item.error().text();
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, StreamEvent::Start>) return "Start";
        if constexpr (std::is_same_v<E, StreamEvent::TextStart>) return "TextStart " + std::to_string(e.content_index);
        if constexpr (std::is_same_v<E, StreamEvent::TextDelta>) return "TextDelta " + std::to_string(e.content_index) + " " + e.delta;
        if constexpr (std::is_same_v<E, StreamEvent::TextEnd>) return "TextEnd " + std::to_string(e.content_index) + " " + e.content;
        if constexpr (std::is_same_v<E, StreamEvent::ThinkingStart>) return "ThinkingStart " + std::to_string(e.content_index);
        if constexpr (std::is_same_v<E, StreamEvent::ThinkingDelta>) return "ThinkingDelta " + std::to_string(e.content_index) + " " + e.delta;
        if constexpr (std::is_same_v<E, StreamEvent::ThinkingEnd>) return "ThinkingEnd " + std::to_string(e.content_index) + " " + e.content;
        if constexpr (std::is_same_v<E, StreamEvent::ToolCallStart>) return "ToolCallStart " + std::to_string(e.content_index);
        if constexpr (std::is_same_v<E, StreamEvent::ToolCallDelta>) return "ToolCallDelta " + std::to_string(e.content_index) + " " + e.delta;
        // The call's id is left out of the line, so cases that care about it read it from the
        // message of Done.
        if constexpr (std::is_same_v<E, StreamEvent::ToolCallEnd>) {
          return "ToolCallEnd " + std::to_string(e.content_index) + " " + e.tool_call.name + " " + e.tool_call.arguments.dump();
        }
        // display_name gives the stop reason, so a reply that stops for a tool reads "Done
        // ToolUse".
        if constexpr (std::is_same_v<E, StreamEvent::Done>) return "Done " + std::string(display_name(e.reason));
        // The first word is the kind of event and the second the stop reason, which is how a
        // service failure comes to read "Error Error Overloaded" and a cancelled reply "Error
        // Aborted Request was aborted".
        if constexpr (std::is_same_v<E, StreamEvent::Error>) {
          return "Error " + std::string(display_name(e.reason)) + " " + e.error.error_message.value_or("");
        }
        // An event kind without a branch above becomes "?", so it breaks a comparison of lines
        // instead of vanishing from it.
        return "?";
      },
      item->value);
}

// `done` stays empty when the stream ended in an error of either form, so testing it tells whether
// the reply was completed.
struct Drained {
  std::vector<std::string> lines;
  std::optional<AssistantMessage> done;
};

// There are two levels to unwrap: an empty optional from next() is the end of the stream, while a
// present item may itself be a failure. The loop goes on after an error, so whatever a stream
// wrongly sent after its ending would appear in `lines`.
Drained drain(EventStream& stream) {
  Drained out;
  while (auto item = stream.next()) {
    out.lines.push_back(describe(*item));
    if (*item) {
      if (const auto* done = (*item)->get_if<StreamEvent::Done>()) out.done = done->message;
    }
  }
  return out;
}

// The reply of the streamed fixture: thinking, text with multi-byte
// characters, one tool call, usage in message_start and message_delta.
const std::vector<SseEvent> kToolReply = {
    {"message_start", R"({"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","content":[],"model":"m1","stop_reason":null,"usage":{"input_tokens":100,"cache_creation_input_tokens":20,"cache_read_input_tokens":50,"output_tokens":1}}})"},
    {"content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":"","signature":""}})"},
    {"ping", R"({"type": "ping"})"},
    {"content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"Let me "}})"},
    {"content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"look."}})"},
    {"content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"c2ln"}})"},
    {"content_block_stop", R"({"type":"content_block_stop","index":0})"},
    {"content_block_start", R"({"type":"content_block_start","index":1,"content_block":{"type":"text","text":""}})"},
    {"content_block_delta", "{\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"text_delta\",\"text\":\"Caf\xC3\xA9 \xE2\x82\xAC\"}}"},
    {"content_block_delta", R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"!"}})"},
    {"content_block_stop", R"({"type":"content_block_stop","index":1})"},
    {"content_block_start", R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"toolu_01","name":"read","input":{}}})"},
    {"content_block_delta", R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":""}})"},
    {"content_block_delta", R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{\"path\": "}})"},
    {"content_block_delta", R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"\"a.txt\"}"}})"},
    {"content_block_stop", R"({"type":"content_block_stop","index":2})"},
    {"message_delta", R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"output_tokens":42}})"},
    {"message_stop", R"({"type":"message_stop"})"},
};

// Shared ground for the cases that talk to the fake server. A case queues a reply, opens a stream
// through provider() and then checks the items it pulls or the request the server recorded. The
// base fixture supplies server_, model_ and context_; the key and the dump folder are fixed here
// so that nothing depends on the machine's environment.
class AnthropicProviderTest : public test::FakeServerFixture {
 protected:
  // The option key lets cases that are not about keys get past the key lookup. Cases that are
  // about keys must start from a fresh StreamOptions, since this one would win over the other
  // sources.
  AnthropicProviderTest() {
    model_.api = Api::AnthropicCompatMessages;
    options_.api_key = "k";
  }
  // Callers use the result as a temporary that is gone when the statement calling stream() ends,
  // so a stream being drained must not depend on its provider still being there.
  AnthropicCompatProvider provider() { return AnthropicCompatProvider(*make_provider_http_client()); }

  // Streams `body` cut into pieces of `piece` bytes (0: whole).
  Drained run(const std::string& body, std::size_t piece, bool with_token) {
    server_.enqueue(Reply::stream(piece == 0 ? std::vector<std::string>{body}
                                             : vorl::testing::split_every(body, piece)));
    StreamOptions options = options_;
    // This token is not cancelled by anyone. Its presence alone takes the request down the path
    // with cancellation, where the end of a chunk can also set the stop reason to ToolUse, so
    // running with and without it covers both variants.
    if (with_token) options.cancel_token = base::CancelToken();
    auto stream = provider().stream(model_, context_, options);
    // EXPECT is needed here because a fatal ASSERT returns without a value and so does not compile
    // in a function that returns one.
    EXPECT_TRUE(stream) << stream.error();
    return stream ? drain(**stream) : Drained{};
  }

  // Holds the variable unset, so a key from the developer's own environment cannot reach a
  // request.
  ScopedEnv env_{"ANTHROPIC_API_KEY", std::nullopt};
  // Dumps go to a temporary folder of this case alone, so the cases that
  // count dump files see no dump of a test running beside them.
  vorl::testing::TempDir tmp_;
  // Must stay declared after tmp_, because members are initialised in order of declaration and
  // this one reads the folder's path.
  ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
  StreamOptions options_;
};

// Sends one conversation of a user text, a tool call and its result through both Messages kinds
// and compares the whole body as a string. That works because object keys are written in
// alphabetical order, so equal content gives equal text. The streams are not drained, since the
// request alone is under test.
TEST_F(AnthropicProviderTest, SendsTheExactRequest) {
  set_user_agent("agent/1.0");
  context_.tools = std::vector<ToolDefinition>{{"read", "Reads", JsonValue::parse(R"({"type":"object"})")}};
  Message call;
  call.role = Role::Assistant;
  call.content.push_back(ContentBlock::ToolCall{"t1", "read", JsonValue{{"path", "a"}}, std::nullopt});
  Message result;
  result.role = Role::ToolResult;
  result.tool_call_id = "t1";
  result.content.push_back(ContentBlock::Text{"data", std::nullopt});
  context_.messages.push_back(call);
  context_.messages.push_back(result);
  // The tool result has no role of its own on the wire: it goes out as a tool_result block inside
  // a user turn, tied to its call by "t1".
  const std::string messages =
      R"("messages":[{"content":[{"text":"hi","type":"text"}],"role":"user"},)"
      R"({"content":[{"id":"t1","input":{"path":"a"},"name":"read","type":"tool_use"}],"role":"assistant"},)"
      R"({"content":[{"content":[{"text":"data","type":"text"}],"is_error":false,"tool_use_id":"t1","type":"tool_result"}],"role":"user"}],)";
  const std::string tools = R"("tools":[{"description":"Reads","input_schema":{"type":"object"},"name":"read"}]})";
  struct Case {
    Api api;
    std::optional<ThinkingLevel> thinking;
    std::string body;
  };
  // The two bodies differ in temperature and thinking. 0.7F widened to double prints as
  // 0.699999988079071. With High thinking the budget is 8192, the requested max_tokens of 100
  // becomes 9216, which is 1024 above that budget, and the temperature is left out although it was
  // set.
  const Case cases[] = {
      {Api::AnthropicCompatMessages, std::nullopt,
       R"({"max_tokens":100,)" + messages + R"("model":"m1","stream":true,"system":"sys","temperature":0.699999988079071,)" + tools},
      {Api::AnthropicMessages, ThinkingLevel::High,
       R"({"max_tokens":9216,)" + messages + R"("model":"m1","stream":true,"system":"sys","thinking":{"budget_tokens":8192,"type":"enabled"},)" + tools},
  };
  for (const Case& c : cases) {
    model_.api = c.api;
    StreamOptions options = options_;
    options.temperature = 0.7F;
    options.max_tokens = 100;
    options.thinking_level = c.thinking;
    // Extra headers are key sources only: never sent, never doubling ours.
    options.headers = std::map<std::string, std::string>{{"Authorization", "Bearer other"}, {"X-Extra", "1"}};
    // The model's headers are held to the same rule: X-Model must not appear, and text/plain must
    // not replace application/json or stand beside it.
    model_.headers = std::map<std::string, std::string>{{"X-Model", "1"}, {"Content-Type", "text/plain"}};
    server_.enqueue(Reply::stream({vorl::testing::sse_text(kToolReply)}));
    auto stream = provider().stream(model_, context_, options);
    ASSERT_TRUE(stream) << stream.error();
    const auto r = server_.requests().back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/messages");
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"authorization", "Bearer k"}, {"x-api-key", "k"}, {"content-type", "application/json"},
        {"anthropic-version", "2023-06-01"}, {"user-agent", "agent/1.0"}};
    // Whole lists are compared, so a header too many fails just as a missing one does. The key is
    // "k" in both places because the option key goes before the "Bearer other" of the options'
    // headers.
    EXPECT_EQ(own_headers(r), headers);
    EXPECT_EQ(r.body, c.body);
  }
  // The agent is set through a free function and outlives the fixture, so cases run later in the
  // same process would otherwise still send agent/1.0.
  set_user_agent("dozarudo/local");
}

// Pins the order in which key sources are tried: the option key, then the model's Authorization
// header, then the one in the options. The environment variable counts for AnthropicMessages
// alone, so a user's own key is not sent to a compatible service run by someone else.
TEST_F(AnthropicProviderTest, TakesTheKeyFromItsSourcesAndTheUsersKeyOnlyForAnthropic) {
  struct Case {
    const char* name;
    Api api;
    std::optional<std::string> option_key;
    std::optional<std::string> model_auth;
    std::optional<std::string> option_auth;
    std::optional<std::string> env;
    std::optional<std::string> sent;  // the x-api-key received; none: refused
  };
  // Two rows show how a header becomes a key. "Bearer " with nothing behind it counts as no key,
  // so the lookup goes on to the environment's "e". "raw" has no Bearer prefix and is taken whole,
  // ahead of the "oh" in the options.
  const Case cases[] = {
      {"compat option key", Api::AnthropicCompatMessages, "o", "Bearer m", std::nullopt, "e", "o"},
      {"compat model header, env ignored", Api::AnthropicCompatMessages, std::nullopt, "Bearer m", std::nullopt, "e", "m"},
      {"compat options header", Api::AnthropicCompatMessages, std::nullopt, std::nullopt, "Bearer oh", "e", "oh"},
      {"compat never the env", Api::AnthropicCompatMessages, std::nullopt, std::nullopt, std::nullopt, "e", std::nullopt},
      {"messages option key", Api::AnthropicMessages, "o", "Bearer m", std::nullopt, "e", "o"},
      {"messages catalogue key before env", Api::AnthropicMessages, std::nullopt, "Bearer m", std::nullopt, "e", "m"},
      {"messages empty catalogue key, env", Api::AnthropicMessages, std::nullopt, "Bearer ", std::nullopt, "e", "e"},
      {"messages model header", Api::AnthropicMessages, std::nullopt, "raw", "Bearer oh", std::nullopt, "raw"},
      {"messages none", Api::AnthropicMessages, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Shadows the fixture's setting for one row. Being local to the loop body, it ends before the
    // next row sets its own value.
    ScopedEnv env("ANTHROPIC_API_KEY", c.env);
    model_.api = c.api;
    // model_ lives through all rows, so without the reset a row that names no model header would
    // inherit the key of the row before.
    model_.headers.reset();
    if (c.model_auth) model_.headers = std::map<std::string, std::string>{{"Authorization", *c.model_auth}};
    // Starts empty instead of copying options_, whose "k" would hide the sources under test.
    StreamOptions options;
    options.api_key = c.option_key;
    if (c.option_auth) options.headers = std::map<std::string, std::string>{{"Authorization", *c.option_auth}};
    std::size_t before = server_.requests().size();
    // A reply is queued only where a request is expected. One queued for a refused row would stay
    // behind and answer a later row.
    if (c.sent) server_.enqueue(Reply::stream({vorl::testing::sse_text(kToolReply)}));
    auto stream = provider().stream(model_, context_, options);
    if (!c.sent) {
      ASSERT_FALSE(stream) << c.name;
      EXPECT_EQ(stream.error().text(),
                "API request failed: API key not found. Set ANTHROPIC_API_KEY env var or provide via StreamOptions");
      // An unchanged count shows that the refusal came before anything was sent, not from the
      // server's answer.
      EXPECT_EQ(server_.requests().size(), before) << c.name;
      continue;
    }
    ASSERT_TRUE(stream) << c.name << ": " << stream.error();
    EXPECT_EQ(server_.requests().back().header("x-api-key"), *c.sent) << c.name;
    // The one key goes out in both headers, whichever source it came from and whether or not that
    // source had the Bearer prefix.
    EXPECT_EQ(server_.requests().back().header("authorization"), "Bearer " + *c.sent) << c.name;
  }
}

// The model carries the key of the variable its catalogue entry names in its
// Authorization header, as the catalogue's model builder puts it.
TEST_F(AnthropicProviderTest, BothApisSendTheKeyOfTheVariableTheCatalogueNames) {
  ScopedEnv team("VORL_TEST_TEAM_MODEL_KEY", "team-key");
  // Set to a different value on purpose: if the model's header were passed over in favour of the
  // environment, the request would carry "own" and the comparison would fail.
  ScopedEnv own("ANTHROPIC_API_KEY", "own");
  for (Api api : {Api::AnthropicMessages, Api::AnthropicCompatMessages}) {
    model_.api = api;
    model_.headers = std::map<std::string, std::string>{
        {"Authorization", "Bearer " + key_from_env("VORL_TEST_TEAM_MODEL_KEY").value_or("")}};
    server_.enqueue(Reply::stream({vorl::testing::sse_text(kToolReply)}));
    // Empty options, because an option key would go before the model's header.
    auto stream = provider().stream(model_, context_, StreamOptions{});
    ASSERT_TRUE(stream) << display_name(api) << ": " << stream.error();
    EXPECT_EQ(server_.requests().back().header("x-api-key"), "team-key") << display_name(api);
  }
}

// Runs the same body through three chunk sizes and both variants and expects one list of events
// for all six. Deltas follow the service's events and not the chunks, so a line or character cut
// in two must be put together again before it is passed on.
TEST_F(AnthropicProviderTest, StreamsThinkingTextAndAToolCallInAnyChunking) {
  const std::string body = vorl::testing::sse_text(kToolReply);
  // The End lines come last because a content_block_stop event carries no delta and so closes
  // nothing in handle_delta; body_ended closes thinking and text first and then finishes the
  // calls. The empty first argument piece is passed on as a delta of its own. The indexes are
  // those of the events, thinking 1 and the others 0, and do not match the positions in Done's
  // content.
  const std::vector<std::string> expected = {
      "Start", "ThinkingStart 1", "ThinkingDelta 1 Let me ", "ThinkingDelta 1 look.",
      "TextDelta 0 Caf\xC3\xA9 \xE2\x82\xAC", "TextDelta 0 !", "ToolCallStart 0", "ToolCallDelta 0 ",
      "ToolCallDelta 0 {\"path\": ", "ToolCallDelta 0 \"a.txt\"}", "ThinkingEnd 1 Let me look.",
      "TextEnd 0 Caf\xC3\xA9 \xE2\x82\xAC!", "ToolCallEnd 0 read {\"path\":\"a.txt\"}", "Done ToolUse"};
  const auto before = dump_files();
  // Pieces of one byte split the two-byte and three-byte characters as well as the lines, pieces
  // of seven cut at shifting places within lines, and 0 sends the body whole.
  for (std::size_t piece : {1, 7, 0}) {
    for (bool with_token : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "piece " << piece << " token " << with_token);
      Drained got = run(body, piece, with_token);
      EXPECT_EQ(got.lines, expected);
      ASSERT_TRUE(got.done);
      const AssistantMessage& m = *got.done;
      // The finished message lists the call first, then thinking, then text, which is neither the
      // order of arrival nor the one the service wants back.
      ASSERT_EQ(m.content.size(), 3U);
      EXPECT_EQ(m.content[0], ContentBlock(ContentBlock::ToolCall{"toolu_01", "read", JsonValue{{"path", "a.txt"}}, std::nullopt}));
      // The signature is kept because there was a single thinking block; it arrived in a
      // signature_delta of its own after the text.
      EXPECT_EQ(m.content[1], ContentBlock(ContentBlock::Thinking{"Let me look.", "c2ln"}));
      EXPECT_EQ(m.content[2], ContentBlock(ContentBlock::Text{"Caf\xC3\xA9 \xE2\x82\xAC!", std::nullopt}));
      EXPECT_EQ(m.api, Api::AnthropicCompatMessages);
      EXPECT_EQ(m.provider, "prov");
      // The cache reads and writes are paid for too: 0.005 and 0.025 in the total.
      test::expect_usage(m.usage, {.input = 100, .output = 42, .cache_read = 50, .total_tokens = 142,
                                   .cost_input = 0.1, .cost_output = 0.084, .cost_total = 0.214});
      // Taken from message_start, like the input count. The later message_delta names only
      // output_tokens, and merge_usage lets a zero leave the held value alone, so just the output
      // moves from 1 to 42. The total of 142 tokens counts input and output without the cache.
      EXPECT_EQ(m.usage.cache_write, 20U);
      // At 0.001 per input token a cache read costs a tenth: 50 * 0.001 * 0.1 = 0.005. A cache
      // write costs a quarter more than input: 20 * 0.001 * 1.25 = 0.025.
      EXPECT_DOUBLE_EQ(m.usage.cost.cache_read, 0.005);
      EXPECT_DOUBLE_EQ(m.usage.cost.cache_write, 0.025);
    }
  }
  EXPECT_EQ(dump_files(), before);  // every dump went with its Done
}

// The reply's signed thinking reaches the next request of the same turn,
// first in the assistant turn as the service requires once thinking is on.
TEST_F(AnthropicProviderTest, TheThinkingSignatureGoesBackWhenTheTurnContinues) {
  Drained first = run(vorl::testing::sse_text(kToolReply), 0, true);
  ASSERT_TRUE(first.done);
  Message reply;
  reply.role = Role::Assistant;
  // The content is handed on exactly as Done gave it, with the call in front, so the order seen in
  // the second request is the provider's doing.
  reply.content = first.done->content;
  Message result = test::make_message(Role::ToolResult, {ContentBlock::Text{"data", std::nullopt}});
  // Has to equal the id of the call in the reply above, as that is what pairs the result with it.
  result.tool_call_id = "toolu_01";
  context_.messages.push_back(reply);
  context_.messages.push_back(result);
  // Set after the first run, so thinking is on just for the request that is checked.
  options_.thinking_level = ThinkingLevel::Low;
  run(vorl::testing::sse_text(kToolReply), 0, true);
  auto body = JsonValue::parse(server_.requests().back().body);
  // Index 0 is the user's "hi", so index 1 is the assistant turn. Its call, thinking and text have
  // been put in the order thinking, text, call.
  EXPECT_EQ(body["messages"][1]["content"].dump(),
            R"([{"signature":"c2ln","thinking":"Let me look.","type":"thinking"},)"
            "{\"text\":\"Caf\xC3\xA9 \xE2\x82\xAC!\",\"type\":\"text\"},"
            R"({"id":"toolu_01","input":{"path":"a.txt"},"name":"read","type":"tool_use"}])");
}

TEST_F(AnthropicProviderTest, ThinkingOverSeveralBlocksKeepsNoSignature) {
  // Both block starts are counted, so thinking_blocks_ reaches 2 and thinking_signature returns
  // nothing, although signature_ has by then grown to "s1s2". Sending that joined value would
  // claim a signature for text that neither part covers.
  const std::string body = vorl::testing::sse_text({
      R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":"","signature":""}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"a"}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"s1"}})",
      R"({"type":"content_block_start","index":1,"content_block":{"type":"thinking","thinking":"","signature":""}})",
      R"({"type":"content_block_delta","index":1,"delta":{"type":"thinking_delta","thinking":"b"}})",
      R"({"type":"content_block_delta","index":1,"delta":{"type":"signature_delta","signature":"s2"}})",
      R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})",
  });
  // The body has neither message_start nor message_stop; the end_turn stop reason is enough to
  // make the reply count as complete.
  Drained got = run(body, 7, true);
  ASSERT_TRUE(got.done);
  ASSERT_EQ(got.done->content.size(), 1U);
  EXPECT_EQ(got.done->content[0], ContentBlock(ContentBlock::Thinking{"ab", std::nullopt}));
}

// Three calls, each damaged differently: "read" lacks a closing brace, the pieces of "write" come
// in a delta type that handle_delta ignores, and "ls" has no id and no content_block_stop. All
// three must still come out as usable calls.
TEST_F(AnthropicProviderTest, RepairsRecoversAndDefaultsToolCalls) {
  const std::string body = vorl::testing::sse_text({
      R"({"type":"message_start","message":{"id":"m","role":"assistant","content":[],"stop_reason":null,"usage":{"input_tokens":1,"output_tokens":1}}})",
      R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"toolu_a","name":"read","input":{}}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{\"a\": {\"b\": 1}"}})",
      R"({"type":"content_block_stop","index":0})",
      R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_b","name":"write","input":{}}})",
      // A delta type the live reader does not take; the raw copy still holds the pieces.
      R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json","partial_json":"{\"x\": 2}"}})",
      R"({"type":"content_block_stop","index":1})",
      R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","name":"ls","input":{}}})",
      R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{}"}})",
      R"({"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":9}})",
      R"({"type":"message_stop"})",
  });
  // Has to exist before the run to catch its lines. The log is what shows which route mended a
  // call, since the finished arguments look the same either way.
  test::LogCapture capture(kAnthropicCompatLogTarget, spdlog::level::info);
  // Runs without a token, so the end of a chunk does not force ToolUse and the stop reason has to
  // come from the service's own "tool_use".
  Drained got = run(body, 7, false);
  ASSERT_TRUE(got.done);
  EXPECT_EQ(got.lines.back(), "Done ToolUse");
  const auto& content = got.done->content;
  ASSERT_EQ(content.size(), 3U);
  // The pieces open two braces and close one, so a single brace is added and {"a": {"b": 1}
  // becomes valid.
  EXPECT_EQ(content[0], ContentBlock(ContentBlock::ToolCall{"toolu_a", "read", JsonValue::parse(R"({"a":{"b":1}})"), std::nullopt}));
  // No piece reached this call while streaming. Its arguments were read back from the raw copy:
  // {"x": 2} is the 8 characters the log line names.
  EXPECT_EQ(content[1], ContentBlock(ContentBlock::ToolCall{"toolu_b", "write", JsonValue{{"x", 2}}, std::nullopt}));
  const auto& defaulted = std::get<ContentBlock::ToolCall>(content[2].value);
  EXPECT_EQ(defaulted.name, "ls");
  // An id is made up for a call that came without one: the six characters of "toolu_" and eight
  // more give 14.
  EXPECT_TRUE(defaulted.id.starts_with("toolu_") && defaulted.id.size() == 14) << defaulted.id;
  EXPECT_TRUE(capture.contains("[ANTHROPIC_COMPAT] Fixed args by adding 1 closing braces"));
  EXPECT_TRUE(capture.contains("[ANTHROPIC_COMPAT] Recovered 8 chars for tool args[1]"));
  EXPECT_EQ(got.done->usage.input, 1U);
  EXPECT_EQ(got.done->usage.output, 9U);
}

// A call cut off by the token limit must not be repaired into one that would run with half its
// arguments, here a path broken off after "a". Only the text before it survives in the message.
TEST_F(AnthropicProviderTest, AMaxTokensStopDropsTheCutOffCallAndKeepsTheText) {
  const std::string body = vorl::testing::sse_text({
      R"({"type":"message_start","message":{"id":"m","role":"assistant","content":[],"stop_reason":null,"usage":{"input_tokens":3,"output_tokens":1}}})",
      R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Writing"}})",
      R"({"type":"content_block_stop","index":0})",
      R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_c","name":"write","input":{}}})",
      R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"path\": \"a"}})",
      R"({"type":"message_delta","delta":{"stop_reason":"max_tokens"},"usage":{"output_tokens":50}})",
      R"({"type":"message_stop"})",
  });
  // With a token there is one more thing to get right: end_of_chunk must leave Length alone, or
  // the open call would turn the stop reason back into ToolUse.
  for (bool with_token : {true, false}) {
    Drained got = run(body, 7, with_token);
    ASSERT_TRUE(got.done);
    EXPECT_EQ(got.lines.back(), "Done Length");
    // Only the End is ruled out. The start and the argument pieces may already have gone out, as
    // the limit becomes known after them.
    for (const auto& line : got.lines) EXPECT_FALSE(line.starts_with("ToolCallEnd")) << line;
    EXPECT_EQ(got.done->stop_reason, StopReason::Length);
    ASSERT_EQ(got.done->content.size(), 1U);
    EXPECT_EQ(got.done->content[0], ContentBlock(ContentBlock::Text{"Writing", std::nullopt}));
  }
}

// The delta placed after the error event must not be heard: the error is the last thing the stream
// gives, even though more of the body can be read.
TEST_F(AnthropicProviderTest, AnErrorEventEndsTheStreamWithTheServicesMessage) {
  const std::string body = vorl::testing::sse_text({
      {"message_start", R"({"type":"message_start","message":{"id":"m","role":"assistant","content":[],"stop_reason":null,"usage":{"input_tokens":3,"output_tokens":1}}})"},
      {"content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi"}})"},
      {"error", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"},
      {"content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"lost"}})"},
  });
  for (bool with_token : {true, false}) {
    // Sent whole, so the "lost" event is already in the same chunk when the error is handled and
    // has to be dropped from there.
    Drained got = run(body, 0, with_token);
    const std::vector<std::string> expected = {"Start", "TextStart 0", "TextDelta 0 Hi", "Error Error Overloaded"};
    EXPECT_EQ(got.lines, expected);
  }
}

// Cancels in the middle of a reply. The message_stop in the second piece must still be outstanding
// at that moment, or the stream could end in Done instead.
TEST_F(AnthropicProviderTest, CancelWithChunksPendingEndsWithAbortedAndNoDump) {
  const auto before = dump_files();
  Reply reply = Reply::stream(
      {vorl::testing::sse_text({R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"a"}})"}),
       vorl::testing::sse_text({R"({"type":"message_stop"})"})},
      std::chrono::seconds(60));
  reply.framing = vorl::testing::Framing::Chunked;
  server_.enqueue(reply);
  StreamOptions options = options_;
  // Kept in a variable as well as in the options so that the case can cancel it later; the copy in
  // the options has to follow the same cancellation.
  base::CancelToken token;
  options.cancel_token = token;
  auto stream = provider().stream(model_, context_, options);
  ASSERT_TRUE(stream) << stream.error();
  // Pulling exactly what the first piece produces leaves the next call with nothing ready, so it
  // is a waiting read that the cancellation has to end.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE((*stream)->next());  // Start, TextStart, TextDelta
  auto item = test::next_after_cancel(**stream, token);
  ASSERT_TRUE(item && *item);
  EXPECT_EQ(describe(*item), "Error Aborted Request was aborted");
  EXPECT_EQ((*item)->get_if<StreamEvent::Error>()->error.stop_reason, StopReason::Aborted);
  // The Aborted error is final: a further pull gives the end of the stream, not a second error.
  EXPECT_FALSE((*stream)->next());
  EXPECT_EQ(dump_files(), before);
}

// options_ holds no token, so this is the plain variant. A transport failure comes as a failed
// item and not as a StreamEvent::Error, unlike a body that ends in good order but too early.
TEST_F(AnthropicProviderTest, APlainStreamWhoseBodyBreaksEndsWithAnHttpError) {
  const std::string body = vorl::testing::sse_text(kToolReply);
  // The JSON of message_start alone is longer than 200 bytes, so the first piece stops inside the
  // first event.
  Reply reply = Reply::stream({body.substr(0, 200), body.substr(200)});
  reply.close_after_bytes = 200;
  server_.enqueue(reply);
  auto stream = provider().stream(model_, context_, options_);
  ASSERT_TRUE(stream) << stream.error();
  Drained got = drain(**stream);
  EXPECT_FALSE(got.done);
  ASSERT_FALSE(got.lines.empty());
  EXPECT_TRUE(got.lines.back().starts_with("LlmError:HTTP error: ")) << got.lines.back();
}

// Without framing the close looks like a whole body; only message_stop or a
// stop reason tells the reply was whole.
TEST_F(AnthropicProviderTest, ACloseDelimitedBodyCutBeforeTheReplysEndIsAnError) {
  // Cuts a text-only reply out of the shared one: its message start, the events of its text block,
  // then an end_turn stop in place of the tool call.
  const std::vector<SseEvent> text_reply = {
      kToolReply[0], kToolReply[7], kToolReply[8], kToolReply[9], kToolReply[10],
      {"message_delta", R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":3}})"},
      kToolReply.back()};
  const std::string whole = vorl::testing::sse_text(text_reply);
  const std::string up_to_text = vorl::testing::sse_text({text_reply.begin(), text_reply.begin() + 4});
  // One event further than up_to_text: the text block has been closed, yet neither a stop reason
  // nor message_stop has come, so the reply still does not count as whole.
  const std::string without_stop = vorl::testing::sse_text({text_reply.begin(), text_reply.begin() + 5});
  struct Case {
    const char* name;
    std::string body;
    bool complete;
  };
  // The first row adds 30 bytes of the next event to a body that ends on an event boundary, which
  // leaves a broken event at the end. The third drops message_stop alone and still passes, because
  // apply_stop_reason marks the end of the reply as seen.
  const Case cases[] = {
      {"cut mid-line", up_to_text + whole.substr(up_to_text.size(), 30), false},
      {"cut before the stop reason", without_stop, false},
      {"stop reason without message_stop", whole.substr(0, whole.rfind("event: message_stop")), true},
      {"whole", whole, true},
  };
  for (const Case& c : cases) {
    for (const bool with_token : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (with_token ? ", with a token" : ", plain"));
      Reply reply = Reply::stream({c.body});
      reply.framing = vorl::testing::Framing::UntilClose;
      server_.enqueue(reply);
      StreamOptions options = options_;
      if (with_token) options.cancel_token = base::CancelToken();
      auto stream = provider().stream(model_, context_, options);
      ASSERT_TRUE(stream) << stream.error();
      // Only the last item matters, since the rows differ in how the reply ends.
      std::optional<StreamItem> last;
      while (auto item = (*stream)->next()) last = std::move(item);
      ASSERT_TRUE(last && last->has_value()) << (last ? describe(*last) : "nothing");
      if (c.complete) {
        EXPECT_EQ(describe(*last), "Done Stop");
        continue;
      }
      // Asserted and not just expected, because the next line reads through the pointer get_if
      // returns, which is null for another kind of event.
      ASSERT_EQ(describe(*last), "Error Error Stream ended before the reply was complete");
      const auto& message = (*last)->get_if<StreamEvent::Error>()->error;
      ASSERT_EQ(message.content.size(), 1u) << "the partial message is kept";
      EXPECT_EQ(message.content[0], ContentBlock(ContentBlock::Text{"Caf\xC3\xA9 \xE2\x82\xAC!", std::nullopt}));
    }
  }
}

// A service may answer a streaming request with one JSON body. Its blocks are then replayed as
// events, each started and ended before the next, with indexes that match their places in the
// content.
TEST_F(AnthropicProviderTest, AJsonReplyKeepsItsToolCallsAndStopReason) {
  // The charset behind application/json must not keep the reply from being taken as JSON, and the
  // cache_creation count of -1 must end as 0 instead of wrapping to a huge unsigned number.
  server_.enqueue(Reply::text(200,
                              R"({"id":"msg","type":"message","role":"assistant","content":[)"
                              R"({"type":"thinking","thinking":"hm","signature":"s"},{"type":"text","text":"Hello"},)"
                              R"({"type":"tool_use","id":"toolu_1","name":"read","input":{"path":"x"}}],)"
                              R"("stop_reason":"tool_use","usage":{"input_tokens":10,"output_tokens":5,"cache_read_input_tokens":3,"cache_creation_input_tokens":-1}})",
                              "application/json; charset=utf-8"));
  auto stream = provider().stream(model_, context_, options_);
  ASSERT_TRUE(stream) << stream.error();
  Drained got = drain(**stream);
  const std::vector<std::string> expected = {
      "Start", "ThinkingStart 0", "ThinkingDelta 0 hm", "ThinkingEnd 0 hm", "TextStart 1", "TextDelta 1 Hello",
      "TextEnd 1 Hello", "ToolCallStart 2", "ToolCallDelta 2 {\"path\":\"x\"}", "ToolCallEnd 2 read {\"path\":\"x\"}",
      "Done ToolUse"};
  EXPECT_EQ(got.lines, expected);
  ASSERT_TRUE(got.done);
  EXPECT_EQ(got.done->content[0], ContentBlock(ContentBlock::Thinking{"hm", "s"}));
  EXPECT_EQ(got.done->content[2], ContentBlock(ContentBlock::ToolCall{"toolu_1", "read", JsonValue{{"path", "x"}}, std::nullopt}));
  EXPECT_EQ(got.done->usage.input, 10U);
  EXPECT_EQ(got.done->usage.cache_read, 3U);
  EXPECT_EQ(got.done->usage.cache_write, 0U);
  // Comes to 0.01 + 0.01 + 0.0003 = 0.0203, with the cache reads at a tenth of the input price and
  // nothing for cache writes.
  EXPECT_DOUBLE_EQ(got.done->usage.cost.total, 10 * 0.001 + 5 * 0.002 + 3 * 0.001 * 0.1);

  // The header says JSON but the body is not. That is found before a stream is handed out, so
  // stream() itself fails and there is nothing to drain.
  server_.enqueue(Reply::text(200, "<html>busy</html>", "application/json"));
  auto broken = provider().stream(model_, context_, options_);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, LlmError::Kind::Json);
}

// A refusal by HTTP status also fails in stream() itself. The body is quoted as it came, even when
// it is JSON with a message inside, whereas an error event within a stream is reduced to its
// message.
TEST_F(AnthropicProviderTest, RefusalsCarryTheBodyTextAndTheStatus) {
  const std::pair<int, const char*> cases[] = {
      {429, R"({"type":"error","error":{"type":"rate_limit_error","message":"slow down"}})"},
      {500, "boom"},
  };
  for (const auto& [status, body] : cases) {
    server_.enqueue(Reply::text(status, body, "application/json"));
    auto stream = provider().stream(model_, context_, options_);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().text(), std::string("API request failed: Anthropic API error: ") + body);
    // The status travels in a field of its own because the text does not mention it.
    EXPECT_EQ(stream.error().http_status, status);
  }
}

// Needs no server, since nothing is sent: it checks just what the registry holds after the call.
TEST(RegisterBuiltinProviders, RegistersBothMessagesKinds) {
  ASSERT_TRUE(register_builtin_providers());
  for (Api api : {Api::AnthropicMessages, Api::AnthropicCompatMessages}) {
    // Fatal, because the next line calls through the pointer.
    ASSERT_NE(get_provider(api), nullptr);
    EXPECT_EQ(get_provider(api)->name(), "anthropic-compat");
  }
  // The shared name does not mean a shared object: the two kinds treat the environment's key
  // differently, so each needs its own registration.
  EXPECT_NE(get_provider(Api::AnthropicMessages), get_provider(Api::AnthropicCompatMessages));
}

}  // namespace
}  // namespace vorl::llm::providers
