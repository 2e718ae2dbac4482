// The default completion, the registry, the User-Agent text and llm_stream.
#include "llm/provider.hpp"

#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "base/log.hpp"
#include "llm/item_stream.hpp"
#include "llm/registry.hpp"

namespace vorl::llm {
namespace {

// Exercises completion, error texts, registry routing and the User-Agent with a provider that
// replays a fixed list of items instead of calling a service. Each call to stream counts itself,
// then either returns the preset refusal or hands out a new ItemStream over a copy of the list, so
// one provider can be called repeatedly with the same outcome. The registry tests insert such
// providers under an Api, go through llm_stream and compare the captured log. Registrations are
// not undone, so tests must take care which Api they use.
class ScriptedProvider final : public LlmProvider {
 public:
  explicit ScriptedProvider(std::vector<StreamItem> items) : items_(std::move(items)) {}
  std::string name() const override { return "scripted"; }
  std::expected<EventStreamPtr, LlmError> stream(const Model&, const Context&,
                                                 const StreamOptions&) const override {
    // Counted before the refusal check, so refused calls are included.
    ++calls;
    if (refusal) return std::unexpected(*refusal);
    return std::make_unique<ItemStream>(items_);
  }

  std::optional<LlmError> refusal;
  // Mutable because stream is const in the interface.
  mutable int calls = 0;

 private:
  std::vector<StreamItem> items_;
};

// The timestamp and all other fields keep their defaults, so two messages built from equal
// arguments compare equal.
AssistantMessage message_with(std::string text, StopReason reason = StopReason::Stop) {
  AssistantMessage m;
  m.content.push_back(ContentBlock::Text{std::move(text), std::nullopt});
  m.stop_reason = reason;
  return m;
}

StreamItem done(std::string text) { return StreamEvent::Done{StopReason::Stop, message_with(text)}; }

// Each case gives a scripted stream and the exact result of complete, compared as a whole, message
// or error.
TEST(CompleteTest, FoldsScriptedStreams) {
  AssistantMessage failed = message_with("half", StopReason::Error);
  failed.error_message = "boom";
  const StreamItem start = StreamEvent::Start{AssistantMessage{}};
  const StreamItem http_error = std::unexpected(LlmError::http("connection reset"));
  struct Case {
    const char* name;
    std::vector<StreamItem> items;
    std::expected<AssistantMessage, LlmError> want;
  };
  // The cases fix the precedence: the last Done wins, an Error event ends the reading at once so
  // the following done("x") is ignored, and an error item beats a Done already seen.
  const std::vector<Case> cases = {
      {"text then done",
       {start, StreamEvent::TextStart{0}, StreamEvent::TextDelta{0, "hi", {}},
        StreamEvent::TextEnd{0, "hi", {}}, done("hi")},
       message_with("hi")},
      {"done twice gives the second", {start, done("first"), done("second")}, message_with("second")},
      {"error event is a success", {start, StreamEvent::Error{StopReason::Error, failed}, done("x")},
       failed},
      {"start only", {start},
       std::unexpected(LlmError::provider("Stream ended without completion"))},
      {"empty stream", {}, std::unexpected(LlmError::provider("Stream ended without completion"))},
      {"error item after done", {start, done("hi"), http_error},
       std::unexpected(LlmError::http("connection reset"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedProvider provider(c.items);
    // Model, context and options can be empty because the scripted provider ignores them.
    EXPECT_EQ(provider.complete({}, {}, {}), c.want);
  }
}

// A refusal happens before there is a stream to fold, so complete must hand on the same error,
// with the status 429 still in its own field.
TEST(CompleteTest, RefusedCallIsReturnedAndKeepsItsStatus) {
  ScriptedProvider provider({});
  provider.refusal = LlmError::api_request("429 Too Many Requests", 429);
  auto result = provider.complete({}, {}, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "API request failed: 429 Too Many Requests");
  EXPECT_EQ(result.error().http_status, 429);
}

TEST(LlmErrorTest, Texts) {
  EXPECT_EQ(LlmError::stream_aborted().text(), "Stream aborted");
  EXPECT_EQ(LlmError::provider("Stream ended without completion").text(),
            "Provider error: Stream ended without completion");
  EXPECT_EQ(LlmError::json("x").text(), "JSON parsing error: x");
  EXPECT_EQ(LlmError::http("x", 503).text(), "HTTP error: x");
  EXPECT_EQ(LlmError::image_processing("x").text(), "Image processing error: x");
  EXPECT_EQ(LlmError::authentication("x").text(), "Authentication error: x");
}

// Captures what the library logs by adding a sink that writes into log_ to the shared logger for
// the length of one test.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logger_ = base::log::get("vorl_ai_llm");
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    // Level and message only; a time in the line would make exact comparison impossible.
    sink_->set_pattern("%l %v");
    old_level_ = logger_->level();
    // The line with the message roles is logged at debug level and would be dropped under a higher
    // one.
    logger_->set_level(spdlog::level::debug);
    logger_->sinks().push_back(sink_);
  }
  void TearDown() override {
    auto& sinks = logger_->sinks();
    // The sink refers to log_, which dies with the fixture, so it must leave the logger before
    // that.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_->set_level(old_level_);
  }

  std::ostringstream log_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  spdlog::level::level_enum old_level_{};
};

TEST_F(RegistryTest, UnregisteredApiFailsBeforeAnyCall) {
  // Holds only while no test in this program registers GoogleVertex; the tests below use other
  // values.
  EXPECT_EQ(get_provider(Api::GoogleVertex), nullptr);
  Model model;
  model.api = Api::GoogleVertex;
  auto result = llm_stream(model, {}, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "Provider not registered for GoogleVertex");
  // The lookup fails before the request is logged.
  EXPECT_EQ(log_.str(), "");
}

TEST_F(RegistryTest, RoutesByApiAndLogs) {
  auto chat = std::make_shared<ScriptedProvider>(std::vector<StreamItem>{done("ok")});
  auto other = std::make_shared<ScriptedProvider>(std::vector<StreamItem>{});
  // The same provider is first put under AzureOpenAi and then displaced, and also stands under
  // another Api, so its count of 0 below rules out both wrong routes.
  PROVIDER_REGISTRY().insert(Api::AzureOpenAi, other);
  PROVIDER_REGISTRY().insert(Api::AzureOpenAi, chat);  // replaces
  PROVIDER_REGISTRY().insert(Api::OpenAiResponses, other);
  EXPECT_EQ(get_provider(Api::AzureOpenAi), chat);

  Model model;
  model.id = "m-1";
  model.api = Api::AzureOpenAi;
  Context context;
  Message user;
  // The user message keeps the default role, Role::User.
  user.content = {ContentBlock::Text{"hello", {}}, ContentBlock::Image{"AAAA", "image/png", {}}};
  Message assistant;
  assistant.role = Role::Assistant;
  // The signature "sig" is there to show that it adds nothing to total_chars.
  assistant.content = {ContentBlock::Thinking{"hm", "sig"},
                       ContentBlock::ToolCall{"c1", "read", JsonValue::object(), {}}};
  Message result;
  // A message without content adds 0 characters but still counts as a message and lists its role.
  result.role = Role::ToolResult;
  context.messages = {user, assistant, result};
  StreamOptions options;
  options.thinking_level = ThinkingLevel::Medium;

  auto stream = llm_stream(model, context, options);
  ASSERT_TRUE(stream.has_value());
  EXPECT_EQ(chat->calls, 1);
  EXPECT_EQ(other->calls, 0);
  ASSERT_TRUE((*stream)->next().has_value());
  // hello(5) + [Image](7) + <thinking>hm</thinking>(23) + ToolCall(read: {})(18)
  EXPECT_EQ(log_.str(),
            "info [LLM Stream] model=m-1, messages=3, total_chars=53, thinking=Some(Medium)\n"
            "debug [LLM Stream] message roles: [\"User\", \"Assistant\", \"ToolResult\"]\n");

  // Emptied so that the next comparison sees the second call alone, this time without a thinking
  // level or messages.
  log_.str("");
  options.thinking_level.reset();
  context.messages.clear();
  ASSERT_TRUE(llm_stream(model, context, options).has_value());
  EXPECT_EQ(log_.str(),
            "info [LLM Stream] model=m-1, messages=0, total_chars=0, thinking=None\n"
            "debug [LLM Stream] message roles: []\n");
}

// An error from the provider itself must reach the caller of llm_stream unchanged, unlike the
// unregistered case, where the error arises before any provider is called.
TEST_F(RegistryTest, ProviderErrorPassesThrough) {
  auto refusing = std::make_shared<ScriptedProvider>(std::vector<StreamItem>{});
  refusing->refusal = LlmError::http("timed out");
  PROVIDER_REGISTRY().insert(Api::GoogleGenerativeAi, refusing);
  Model model;
  model.api = Api::GoogleGenerativeAi;
  auto result = llm_stream(model, {}, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "HTTP error: timed out");
}

// The agent text outlives a single test, so the first check needs the default still in place and
// the last line restores it. An empty text is kept as given, not replaced by the default.
TEST(UserAgentTest, DefaultThenReplaced) {
  EXPECT_EQ(get_user_agent(), "dozarudo/local");
  set_user_agent("");
  EXPECT_EQ(get_user_agent(), "");
  set_user_agent("tool/2.0");
  EXPECT_EQ(get_user_agent(), "tool/2.0");
  set_user_agent("dozarudo/local");
}

}  // namespace
}  // namespace vorl::llm
