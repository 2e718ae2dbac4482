// The four chat-completions providers against a loopback fake server: the exact
// request, key sources, refusals, streamed replies and cancellation.
#include "llm/providers/chat_provider.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include "base/json/value.hpp"
#include "llm/provider_http.hpp"
#include "llm/providers/chat_stream_parser.hpp"
#include "llm/providers/deepseek.hpp"
#include "llm/providers/log_capture_for_tests.hpp"
#include "llm/providers/minimax.hpp"
#include "llm/providers/openai.hpp"
#include "llm/providers/provider_fixture_for_tests.hpp"
#include "llm/providers/qwen.hpp"
#include "llm/registry.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/sse.hpp"

namespace vorl::llm::providers {
namespace {

using test::own_headers;
using test::ScopedEnv;
using vorl::testing::Reply;

// Runs the chat-completions providers against a fake server and checks both sides: the request the
// server received and the events or error the caller gets. A test that talks to the server queues
// a Reply before calling stream(), then looks at requests() or pulls items with next(). The
// settings come from the providers' real rows through row(), so a changed row shows up here. The
// fixture keeps the key variables unset, so keys on the developer's machine cannot change a
// result.
const char* const kKeyVars[] = {"DEEPSEEK_API_KEY", "QWEN_API_KEY", "DASHSCOPE_API_KEY", "MINIMAX_API_KEY"};

// Keeps the four key variables unset while it lives. The entries are written out by index, so a
// variable added to kKeyVars needs an entry and a larger array here too.
struct CleanEnv {
  ScopedEnv vars[4] = {{kKeyVars[0], std::nullopt}, {kKeyVars[1], std::nullopt},
                       {kKeyVars[2], std::nullopt}, {kKeyVars[3], std::nullopt}};
};

// Any name but the three tested gives the OpenAI-compatible row, so a misspelt name runs that row
// instead of failing.
const ChatProviderSettings& row(std::string_view name) {
  if (name == "deepseek") return deepseek_settings();
  if (name == "qwen") return qwen_settings();
  if (name == "minimax") return minimax_settings();
  return openai_compat_settings();
}

class ChatProviderTest : public test::FakeServerFixture {
 protected:
  // Builds the provider straight from its row, so these tests do not depend on what the registry
  // holds.
  ChatCompletionsProvider provider(std::string_view name) {
    return ChatCompletionsProvider(row(name), *make_provider_http_client());
  }
  // The smallest reply that counts as complete: one text delta and the [DONE] mark. Without that
  // mark or a finish reason the stream would end in an error.
  static std::string ok_body() {
    return vorl::testing::sse_text({R"({"choices":[{"index":0,"delta":{"content":"ok"}}]})", "[DONE]"});
  }

  CleanEnv env_;
};

// The keys stand in sorted order at every depth, as the body is written. The tests compare the
// text exactly, so a reordered key here fails them.
constexpr const char* kTool =
    R"({"function":{"description":"Reads","name":"read","parameters":{"type":"object"}},"type":"function"})";
constexpr const char* kMessages = R"("messages":[{"content":"sys","role":"system"},{"content":"hi","role":"user"}])";

// Sets every option at once, so that what each row adds, renames or leaves out shows in a single
// request per provider.
TEST_F(ChatProviderTest, SendsTheExactRequestOfEachProvider) {
  set_user_agent("agent/1.0");
  context_.tools = std::vector<ToolDefinition>{{"read", "Reads", JsonValue::parse(R"({"type":"object"})")}};
  StreamOptions options;
  options.api_key = "k1";
  options.temperature = 0.7F;
  options.max_tokens = 100;
  options.thinking_level = ThinkingLevel::High;
  // None of these headers may reach the server. The option key is used ahead of this Authorization
  // value, and X-Extra and X-Model are missing from the expected list below.
  options.headers = std::map<std::string, std::string>{{"Authorization", "Bearer other"}, {"X-Extra", "1"}};
  model_.headers = std::map<std::string, std::string>{{"X-Model", "1"}};
  struct Case {
    const char* provider;
    bool user_agent;
    std::string body;
  };
  // The part shared by all four bodies. In sorted order enable_thinking and max_tokens come before
  // messages and model, and reasoning_effort, stream, temperature and the tool keys after them, so
  // each case adds its own text on either side.
  const std::string tail = std::string(",") + kMessages + R"(,"model":"m1")";
  // ThinkingLevel::High becomes reasoning_effort "high" for deepseek and enable_thinking true for
  // qwen, while openai and minimax send nothing for it. Only openai leaves out tool_choice.
  const Case cases[] = {
      {"openai", true,
       R"({"max_tokens":100)" + tail + R"(,"stream":true,"stream_options":{"include_usage":true},"temperature":0.699999988079071,"tools":[)" + kTool + "]}"},
      {"deepseek", false,
       R"({"max_tokens":100)" + tail + R"(,"reasoning_effort":"high","stream":true,"temperature":0.699999988079071,"tool_choice":"auto","tools":[)" +
           kTool + "]}"},
      {"qwen", false,
       R"({"enable_thinking":true,"max_tokens":100)" + tail +
           R"(,"stream":true,"stream_options":{"include_usage":true},"temperature":0.699999988079071,"tool_choice":"auto","tools":[)" + kTool + "]}"},
      {"minimax", false,
       R"({"max_tokens":100)" + tail + R"(,"stream":true,"temperature":0.699999988079071,"tool_choice":"auto","tools":[)" +
           kTool + "]}"},
  };
  for (const Case& c : cases) {
    server_.enqueue(Reply::stream({ok_body()}));
    auto stream = provider(c.provider).stream(model_, context_, options);
    ASSERT_TRUE(stream) << c.provider << ": " << stream.error();
    // The server keeps the requests of earlier passes too, so the one just sent is the last.
    auto requests = server_.requests();
    ASSERT_FALSE(requests.empty());
    const auto& r = requests.back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/chat/completions") << c.provider;
    // The comparison covers the order as well: User-Agent sits between Authorization and
    // Content-Type because the request is built in that order.
    std::vector<std::pair<std::string, std::string>> headers = {{"Authorization", "Bearer k1"}};
    if (c.user_agent) headers.emplace_back("User-Agent", "agent/1.0");
    headers.emplace_back("Content-Type", "application/json");
    EXPECT_EQ(own_headers(r), headers) << c.provider;
    EXPECT_EQ(r.body, c.body) << c.provider;
  }
  // The user agent is shared by the whole process, so it is set again for the tests that run
  // later.
  set_user_agent("dozarudo/local");
}

// Calls build_chat_body directly, so no server reply is needed. With no options but the key, the
// rows differ in two ways: openai and qwen ask for usage, and qwen and minimax have a default
// temperature.
TEST_F(ChatProviderTest, LeavesOutDefaultsAndEmptyTools) {
  context_.tools = std::vector<ToolDefinition>{};  // an empty list is refused by services
  context_.system_prompt.reset();
  StreamOptions options;
  options.api_key = "k";
  const std::string messages = R"({"messages":[{"content":"hi","role":"user"}],"model":"m1","stream":true)";
  const std::string usage = R"(,"stream_options":{"include_usage":true})";
  const std::pair<const char*, std::string> cases[] = {
      {"openai", messages + usage + "}"},
      {"deepseek", messages + "}"},
      {"qwen", messages + usage + R"(,"temperature":0.699999988079071})"},
      {"minimax", messages + R"(,"temperature":0.699999988079071})"},
  };
  // The empty tool list must drop tool_choice along with tools, although three of these rows ask
  // for "auto".
  for (const auto& [name, body] : cases) {
    EXPECT_EQ(base::json::to_json_text(build_chat_body(row(name), model_, context_, options)), body) << name;
  }
  // Minimal turns thinking off for qwen but becomes "low" for deepseek, and minimax still ignores
  // the level.
  options.thinking_level = ThinkingLevel::Minimal;
  // Differs from qwen's default of 0.7, so the expected body proves that the caller's value
  // replaces it.
  options.temperature = 0.2F;
  EXPECT_EQ(base::json::to_json_text(build_chat_body(row("qwen"), model_, context_, options)),
            R"({"enable_thinking":false,"messages":[{"content":"hi","role":"user"}],"model":"m1","stream":true,"stream_options":{"include_usage":true},"temperature":0.20000000298023224})");
  EXPECT_EQ(build_chat_body(row("deepseek"), model_, context_, options)["reasoning_effort"], "low");
  EXPECT_FALSE(build_chat_body(row("minimax"), model_, context_, options).contains("enable_thinking"));
}

// Each case sets up some key sources and names the header that must arrive. Where none is
// expected, the call must fail with the provider's own message and send nothing.
TEST_F(ChatProviderTest, ResolvesTheKeyFromEachSourceInOrder) {
  struct Case {
    const char* name;
    const char* provider;
    std::optional<std::string> option_key;
    std::optional<std::string> model_auth;
    std::optional<std::string> option_auth;
    std::vector<std::pair<const char*, std::string>> env;
    // The Authorization header as received (HTTP drops a trailing blank, so an
    // empty key arrives as "Bearer"); none: the missing-key error.
    std::optional<std::string> sent;
    // Has a default so that cases which do send a request can leave it out.
    std::string missing = {};
  };
  // The openai row tries the option key, the model's header and then the options' header, and
  // reads no variable. The others try the option key, the model's header and then their own
  // variables. Only the exact prefix "Bearer " is taken off a header: "Bearer mk" gives the key
  // "mk", while "bearer x" is kept whole and arrives as "Bearer bearer x".
  const Case cases[] = {
      {"openai empty option key", "openai", "", "Bearer m", std::nullopt, {}, "Bearer"},
      {"openai model header", "openai", std::nullopt, "Bearer mk", "Bearer ok", {}, "Bearer mk"},
      {"openai header without prefix", "openai", std::nullopt, "raw", std::nullopt, {}, "Bearer raw"},
      {"openai lower-case prefix kept", "openai", std::nullopt, "bearer x", std::nullopt, {}, "Bearer bearer x"},
      {"openai bare Bearer is the key", "openai", std::nullopt, "Bearer", std::nullopt, {}, "Bearer Bearer"},
      {"openai options header", "openai", std::nullopt, std::nullopt, "Bearer ok", {}, "Bearer ok"},
      {"openai none", "openai", std::nullopt, std::nullopt, std::nullopt, {{"DEEPSEEK_API_KEY", "d"}}, std::nullopt,
       "API key not found in model config or options"},
      {"deepseek option wins", "deepseek", "o", "Bearer m", std::nullopt, {{"DEEPSEEK_API_KEY", "d"}}, "Bearer o"},
      {"deepseek catalogue key before env", "deepseek", std::nullopt, "Bearer m", std::nullopt, {{"DEEPSEEK_API_KEY", "d"}}, "Bearer m"},
      {"deepseek empty catalogue key, env", "deepseek", std::nullopt, "Bearer ", std::nullopt, {{"DEEPSEEK_API_KEY", "d"}}, "Bearer d"},
      {"deepseek never the options header", "deepseek", std::nullopt, std::nullopt, "Bearer oh", {{"DEEPSEEK_API_KEY", "d"}}, "Bearer d"},
      {"deepseek empty env", "deepseek", std::nullopt, std::nullopt, std::nullopt, {{"DEEPSEEK_API_KEY", ""}}, "Bearer"},
      {"deepseek none", "deepseek", std::nullopt, "Bearer ", std::nullopt, {}, std::nullopt,
       "DeepSeek API key not found. Set DEEPSEEK_API_KEY env var"},
      {"qwen dashscope", "qwen", std::nullopt, std::nullopt, std::nullopt, {{"DASHSCOPE_API_KEY", "ds"}}, "Bearer ds"},
      {"qwen first", "qwen", std::nullopt, std::nullopt, std::nullopt,
       {{"QWEN_API_KEY", "q"}, {"DASHSCOPE_API_KEY", "ds"}}, "Bearer q"},
      {"qwen empty first wins", "qwen", std::nullopt, std::nullopt, std::nullopt,
       {{"QWEN_API_KEY", ""}, {"DASHSCOPE_API_KEY", "ds"}}, "Bearer"},
      {"qwen not UTF-8 is absent", "qwen", std::nullopt, std::nullopt, std::nullopt,
       {{"QWEN_API_KEY", "\xFF"}, {"DASHSCOPE_API_KEY", "ds"}}, "Bearer ds"},
      {"qwen none", "qwen", std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt,
       "Qwen API key not found. Set QWEN_API_KEY or DASHSCOPE_API_KEY env var"},
      {"minimax env", "minimax", std::nullopt, std::nullopt, std::nullopt, {{"MINIMAX_API_KEY", "mm"}}, "Bearer mm"},
      {"minimax none", "minimax", std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt,
       "MiniMax API key not found. Set MINIMAX_API_KEY env var"},
  };
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so a case's variables are gone before the next case runs.
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value));
    StreamOptions options;
    options.api_key = c.option_key;
    if (c.option_auth) options.headers = std::map<std::string, std::string>{{"Authorization", *c.option_auth}};
    // model_ belongs to the fixture and outlasts the pass, so the previous case's header has to be
    // cleared.
    model_.headers.reset();
    if (c.model_auth) model_.headers = std::map<std::string, std::string>{{"Authorization", *c.model_auth}};
    // Earlier cases leave their requests in the list, so a case that must send nothing is checked
    // by an unchanged count, not by an empty list.
    std::size_t before = server_.requests().size();
    // Queued only when a request is expected; an unused reply would stay in the queue and answer a
    // later case.
    if (c.sent) server_.enqueue(Reply::stream({ok_body()}));
    auto stream = provider(c.provider).stream(model_, context_, options);
    if (!c.sent) {
      ASSERT_FALSE(stream) << c.name;
      EXPECT_EQ(stream.error(), LlmError::api_request(c.missing)) << c.name;
      EXPECT_EQ(server_.requests().size(), before) << c.name;
      continue;
    }
    ASSERT_TRUE(stream) << c.name << ": " << stream.error();
    EXPECT_EQ(server_.requests().back().header("Authorization"), *c.sent) << c.name;
  }
}

// A catalogue entry names the variable its key is in; the model carries that
// key in its Authorization header, as the catalogue's model builder puts it.
TEST_F(ChatProviderTest, EveryProviderSendsTheKeyOfTheVariableTheCatalogueNames) {
  ScopedEnv team("VORL_TEST_TEAM_MODEL_KEY", "team-key");
  // The providers' own variables hold a different key, so a provider that read its environment
  // ahead of the model's header would send "own" and fail.
  ScopedEnv own[] = {{kKeyVars[0], "own"}, {kKeyVars[1], "own"}, {kKeyVars[2], "own"}, {kKeyVars[3], "own"}};
  for (const char* name : {"openai", "deepseek", "qwen", "minimax"}) {
    model_.headers = std::map<std::string, std::string>{
        {"Authorization", "Bearer " + key_from_env("VORL_TEST_TEAM_MODEL_KEY").value_or("")}};
    server_.enqueue(Reply::stream({ok_body()}));
    // The options are empty, so the model's header is the first source that holds a key.
    auto stream = provider(name).stream(model_, context_, StreamOptions{});
    ASSERT_TRUE(stream) << name << ": " << stream.error();
    EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer team-key") << name;
  }
}

// A refused request never becomes an event stream: stream() itself returns the error. The
// service's body ends the message, so "boom" from deepseek gives "API request failed: DeepSeek API
// error: boom".
TEST_F(ChatProviderTest, RefusalsCarryTheBodyTextAndTheStatus) {
  struct Case {
    const char* provider;
    int status;
    const char* body;
    const char* text;
  };
  const Case cases[] = {
      {"openai", 401, "bad key", "API request failed: OpenAI-compatible API error: bad key"},
      {"deepseek", 500, "boom", "API request failed: DeepSeek API error: boom"},
      {"qwen", 400, "", "API request failed: Qwen API error: "},
      {"minimax", 401, "nope", "API request failed: MiniMax API error: nope"},
  };
  for (const Case& c : cases) {
    server_.enqueue(Reply::text(c.status, c.body));
    StreamOptions options;
    options.api_key = "k";
    auto stream = provider(c.provider).stream(model_, context_, options);
    ASSERT_FALSE(stream) << c.provider;
    EXPECT_EQ(stream.error().text(), c.text);
    EXPECT_EQ(stream.error().kind, LlmError::Kind::ApiRequest);
    // The message text does not contain the status, so this field is how a caller tells a 401 from
    // a 500.
    EXPECT_EQ(stream.error().http_status, c.status);
  }
}

// The key and the image data must be in the request but not in the log, so the test looks at both.
TEST_F(ChatProviderTest, LogsTheBodyWithoutTheKeyOrImageData) {
  // Has to be the openai row's log target, since stream() fetches its logger by that name. With
  // another name nothing would be captured and the checks for absent text would prove nothing.
  test::LogCapture capture("vorl_ai_llm::providers::openai", spdlog::level::info);
  // The data is eight characters long, which is the count the log shows in its place as "<8
  // chars>".
  context_.messages[0].content.push_back(ContentBlock::Image{"QUJDREVG", "image/png", std::nullopt});
  server_.enqueue(Reply::text(401, "no"));
  StreamOptions options;
  options.api_key = "sk-secret-123";
  auto stream = provider("openai").stream(model_, context_, options);
  ASSERT_FALSE(stream);
  EXPECT_TRUE(capture.contains("\"url\": \"data:image/png;base64,<8 chars>\""));
  EXPECT_TRUE(capture.contains("[LLM Response] Status: 401 Unauthorized"));
  EXPECT_TRUE(capture.contains("[LLM Response] Error body: no"));
  for (const auto& line : capture.lines()) {
    EXPECT_EQ(line.find("sk-secret-123"), std::string::npos) << line;
    EXPECT_EQ(line.find("QUJDREVG"), std::string::npos) << line;
  }
  // Only the logged copy is shortened; the server must still receive the data itself.
  EXPECT_NE(server_.requests().back().body.find("QUJDREVG"), std::string::npos);
}

// Takes thinking, text and a tool call, each sent in deltas, through to the finished message, with
// network pieces that do not line up with characters.
TEST_F(ChatProviderTest, StreamsAReplyWithToolCallsAndASplitCharacter) {
  context_.tools = std::vector<ToolDefinition>{{"read", "Reads", JsonValue::object()}};
  // The second payload is an ordinary string, not a raw one, because its \x escapes must become
  // the UTF-8 bytes of a two-byte and a three-byte character.
  std::string body = vorl::testing::sse_text(
      {R"({"choices":[{"index":0,"delta":{"reasoning_content":"think"}}]})",
       "{\"choices\":[{\"index\":0,\"delta\":{\"content\":\"caf\xC3\xA9 \xE2\x82\xAC\"}}]}",
       R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"c1","type":"function","function":{"name":"read","arguments":""}}]}}]})",
       R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"path\":\"a\"}"}}]}}]})",
       R"({"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}],"usage":{"prompt_tokens":10,"completion_tokens":5}})",
       "[DONE]"},
      vorl::testing::LineEnd::CrLf);
  // The pieces end inside those characters, with a pause of 5 ms between them, so the decoder has
  // to keep an unfinished character until its remaining bytes arrive.
  Reply reply = Reply::stream(vorl::testing::split_at(body, vorl::testing::cuts_inside_characters(body)),
                              std::chrono::milliseconds(5));
  reply.framing = vorl::testing::Framing::Chunked;
  server_.enqueue(reply);
  StreamOptions options;
  options.api_key = "k";
  // The token is never cancelled. It is there to send the reply through the cancellable variant of
  // the stream.
  options.cancel_token = base::CancelToken();
  auto provider_ = provider("deepseek");
  auto message = provider_.complete(model_, context_, options);
  ASSERT_TRUE(message) << message.error();
  // The finish reason "tool_calls" counts here because the one call has all its arguments by then.
  EXPECT_EQ(message->stop_reason, StopReason::ToolUse);
  // The finished message holds the tool call first, then the thinking, then the text, although the
  // thinking arrived first.
  ASSERT_EQ(message->content.size(), 3U);
  EXPECT_EQ(message->content[0],
            ContentBlock(ContentBlock::ToolCall{"c1", "read", JsonValue::parse(R"({"path":"a"})"), std::nullopt}));
  EXPECT_EQ(message->content[1], ContentBlock(ContentBlock::Thinking{"think", std::nullopt}));
  EXPECT_EQ(message->content[2], ContentBlock(ContentBlock::Text{"caf\xC3\xA9 \xE2\x82\xAC", std::nullopt}));
  // The usage chunk gives 10 prompt and 5 completion tokens, and the total is their sum.
  EXPECT_EQ(message->usage.total_tokens, 15U);
  // The fixture's model costs 0.001 per input token and 0.002 per output token, so this comes to
  // 0.02.
  EXPECT_DOUBLE_EQ(message->usage.cost.total, 10 * 0.001 + 5 * 0.002);
  EXPECT_EQ(message->provider, "prov");
}

// After one delta the server holds the rest back for 60 seconds, so only the cancel can end the
// stream promptly.
TEST_F(ChatProviderTest, CancelWhileTheServerIsSilentEndsPromptly) {
  // The parser logs under this target whichever provider opened the stream, so it serves for qwen
  // as well.
  test::LogCapture capture(kOpenAiCompatLogTarget, spdlog::level::info);
  Reply reply = Reply::stream(
      {vorl::testing::sse_text({R"({"choices":[{"index":0,"delta":{"content":"a"}}]})"}), "data: [DONE]\n"},
      std::chrono::seconds(60));
  reply.framing = vorl::testing::Framing::Chunked;
  server_.enqueue(reply);
  StreamOptions options;
  options.api_key = "k";
  base::CancelToken token;
  // The copy in the options shares its state with token, so cancelling the local one stops the
  // stream.
  options.cancel_token = token;
  auto stream = provider("qwen").stream(model_, context_, options);
  ASSERT_TRUE(stream) << stream.error();
  // The single delta yields three events. Taking them all leaves the next call with nothing to
  // return, so it is waiting on the server when the cancel comes.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE((*stream)->next());  // Start, TextStart, TextDelta
  auto item = test::next_after_cancel(**stream, token);
  ASSERT_TRUE(item && *item);
  const auto* error = (*item)->get_if<StreamEvent::Error>();
  ASSERT_NE(error, nullptr);
  // A cancel during the reply arrives as an event in the stream, not as a failed item.
  EXPECT_EQ(error->reason, StopReason::Aborted);
  EXPECT_EQ(error->error.error_message, "Request was aborted");
  // The abort event is the last one; after it the stream gives nothing more.
  EXPECT_FALSE((*stream)->next());
  EXPECT_TRUE(capture.contains("Response Received (with cancel)"));
  EXPECT_FALSE(capture.contains("Saved raw SSE stream"));
}

// A model that takes the request and never answers: a cancel closes the
// request's connection, so a stopped run does not wait for the model.
TEST_F(ChatProviderTest, CancelBeforeTheModelAnswersEndsTheRequest) {
  StreamOptions options;
  options.api_key = "k";
  base::CancelToken token;
  options.cancel_token = token;
  // The task below uses chat, model_ and options by reference. The locals among them are declared
  // before the future, so they outlive the task.
  const auto chat = provider("openai");
  // The destructor of a future from std::async waits for its task. Declared ahead of the server,
  // it is destroyed after it, when the closed connection has already freed a stuck request. It
  // starts empty because the task needs the server's address first.
  std::optional<std::future<std::expected<EventStreamPtr, LlmError>>> opened;
  vorl::testing::FakeHttpServer silent;  // gone before `opened`: a stuck request then ends too
  silent.enqueue(Reply::silent());
  model_.base_url = silent.url("/v1");
  opened = std::async(std::launch::async, [&] { return chat.stream(model_, context_, options); });
  // Waits until the request has arrived, so the cancel meets a call that is waiting for an answer
  // and not one still being sent.
  ASSERT_TRUE(silent.wait_for_requests(1, std::chrono::seconds(30)));
  token.cancel();
  ASSERT_EQ(opened->wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the request outlived its cancel";
  auto stream = opened->get();
  // No response had come yet, so the cancel is returned by stream() itself and there are no events
  // to read.
  ASSERT_FALSE(stream);
  EXPECT_NE(stream.error().text().find("Request was aborted"), std::string::npos) << stream.error().text();
}

// The connection breaks after a piece that already holds [DONE]. The reply looks finished at that
// point, yet the failure of the transport must win and no Done event may appear. Without a token
// this runs the plain variant.
TEST_F(ChatProviderTest, APlainStreamWhoseBodyBreaksEndsWithAnHttpError) {
  Reply reply = Reply::stream({ok_body(), vorl::testing::sse_text({R"({"choices":[]})"})});
  // Cuts exactly at the end of the first piece, so the promised second piece never arrives.
  reply.close_after_bytes = ok_body().size();
  server_.enqueue(reply);
  StreamOptions options;
  options.api_key = "k";
  auto stream = provider("minimax").stream(model_, context_, options);
  ASSERT_TRUE(stream) << stream.error();
  std::optional<StreamItem> last;
  // next() has two layers: an empty optional means the stream is over, while an item holds either
  // an event or an error.
  while (auto item = (*stream)->next()) {
    if (*item) {
      EXPECT_FALSE((*item)->is<StreamEvent::Done>());
    }
    last = std::move(item);
  }
  ASSERT_TRUE(last);
  ASSERT_FALSE(last->has_value());
  EXPECT_EQ(last->error().kind, LlmError::Kind::Http);
}

// A body closed without framing gives the transport no way to tell a cut; the
// reply's own end ("[DONE]" or a finish reason) does.
TEST_F(ChatProviderTest, ACloseDelimitedBodyCutBeforeTheReplysEndIsAnError) {
  const std::string first = vorl::testing::sse_text({R"({"choices":[{"index":0,"delta":{"content":"Hel"}}]})"});
  const std::string second = vorl::testing::sse_text({R"({"choices":[{"index":0,"delta":{"content":"lo"}}]})"});
  const std::string finish =
      vorl::testing::sse_text({R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"});
  struct Case {
    const char* name;
    std::string body;
    bool complete;
    const char* text;  // what the reply holds at its end
  };
  // The first case keeps only 20 characters of the second event, which stop short of its content,
  // so "lo" is never read and the text stays "Hel". The second case has both events whole but no
  // end mark.
  const Case cases[] = {
      {"cut mid-line", first + second.substr(0, 20), false, "Hel"},
      {"cut between lines", first + second, false, "Hello"},
      {"with a finish reason", first + second + finish, true, "Hello"},
      {"with [DONE]", first + second + vorl::testing::sse_text({"[DONE]"}), true, "Hello"},
  };
  for (const Case& c : cases) {
    // stream() opens a different variant when a token is given, and both must judge a cut reply
    // alike.
    for (const bool with_token : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (with_token ? ", with a token" : ", plain"));
      Reply reply = Reply::stream({c.body});
      reply.framing = vorl::testing::Framing::UntilClose;
      server_.enqueue(reply);
      StreamOptions options;
      options.api_key = "k";
      if (with_token) options.cancel_token = base::CancelToken();
      auto stream = provider("openai").stream(model_, context_, options);
      ASSERT_TRUE(stream) << stream.error();
      std::optional<StreamItem> last;
      while (auto item = (*stream)->next()) last = std::move(item);
      // Even for a cut reply the last item is an event and not a transport error, since closing
      // the connection is a legal end for this framing.
      ASSERT_TRUE(last && last->has_value());
      if (c.complete) {
        const auto* done = (*last)->get_if<StreamEvent::Done>();
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->message.content.at(0), ContentBlock(ContentBlock::Text{c.text, std::nullopt}));
        continue;
      }
      // The Error event carries the message built so far, so the caller does not lose the text
      // already received.
      const auto* error = (*last)->get_if<StreamEvent::Error>();
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->reason, StopReason::Error);
      EXPECT_EQ(error->error.stop_reason, StopReason::Error);
      EXPECT_EQ(error->error.error_message, "Stream ended before the reply was complete");
      ASSERT_EQ(error->error.content.size(), 1u) << "the partial message is kept";
      EXPECT_EQ(error->error.content[0], ContentBlock(ContentBlock::Text{c.text, std::nullopt}));
    }
  }
}

// Covers a request that cannot be sent and a connection that closes without an answer. Neither has
// a status to report, so both are Http errors and not ApiRequest ones.
TEST_F(ChatProviderTest, TransportFailuresAreHttpErrors) {
  StreamOptions options;
  // A header value cannot contain a line break, so the request fails before it leaves and the
  // server sees nothing.
  options.api_key = "bad\nkey";
  auto refused = provider("openai").stream(model_, context_, options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, LlmError::Kind::Http);
  EXPECT_TRUE(server_.requests().empty());

  options.api_key = "k";
  // The server takes the connection and closes it without sending a response.
  server_.enqueue([] {
    Reply r;
    r.action = vorl::testing::ReplyAction::CloseAtOnce;
    return r;
  }());
  auto closed = provider("openai").stream(model_, context_, options);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind, LlmError::Kind::Http);
}

// Goes through the registry instead of row(). The OpenAI-compatible provider is called
// "openai-compat" there; plain "openai" is only the label these tests pass to row().
TEST(RegisterBuiltinProviders, RegistersTheChatCompletionsKinds) {
  ASSERT_TRUE(register_builtin_providers());
  const std::pair<Api, const char*> expected[] = {{Api::DeepSeekChat, "deepseek"},
                                                  {Api::Qwen3Chat, "qwen"},
                                                  {Api::MiniMaxChat, "minimax"},
                                                  {Api::OpenAiCompletions, "openai-compat"}};
  for (const auto& [api, name] : expected) {
    // Stops the test when a kind is not registered, because the next line uses the pointer.
    ASSERT_NE(get_provider(api), nullptr) << name;
    EXPECT_EQ(get_provider(api)->name(), name);
  }
}

}  // namespace
}  // namespace vorl::llm::providers
