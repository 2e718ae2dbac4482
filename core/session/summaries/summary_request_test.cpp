// The summary request against a fake server: URL, body and headers for both
// protocols, the reply text, and every way the request can fail.
#include "core/session/summaries/summary_request.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "llm/registry.hpp"
#include "testing/fake_http_server.hpp"

namespace vorl::core::session {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::Reply;
using testing::ReplyAction;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Drives request_summary end to end: the fixture owns a fake HTTP server, model() builds a model
// that points at it, and ask() queues a reply before it sends the prompt. The tests then look at
// both ends, at what the server received and at the text or error that came back. The two
// constants carry the same text in the two protocols' shapes.
constexpr const char* kMessagesReply = R"({"content":[{"type":"text","text":"the summary"}]})";
constexpr const char* kChatReply = R"({"choices":[{"message":{"role":"assistant","content":"the summary"}}]})";

// Host, Accept and Content-Length are not among the headers build_summary_request sets, so they
// are dropped before comparing. Order, letter case and repeats are kept, so a header sent twice or
// out of place makes the comparison fail.
Headers own_headers(const testing::ReceivedRequest& r) {
  Headers out;
  for (const auto& [name, value] : r.headers) {
    if (name != "Host" && name != "Accept" && name != "Content-Length") out.emplace_back(name, value);
  }
  return out;
}

class SummaryRequestTest : public ::testing::Test {
 protected:
  // Set before each test so that the expected user-agent value does not depend on which test ran
  // earlier.
  void SetUp() override { llm::set_user_agent("agent/1.0"); }

  llm::Model model(llm::Api api, std::string base_path = "/v1") const {
    llm::Model m;
    m.id = "m1";
    m.api = api;
    m.base_url = server_.url(base_path);
    return m;
  }

  std::expected<std::string, CoreError> ask(const llm::Model& m, Reply reply,
                                            const SummaryRequestOptions& options = {}) {
    // Queued first because request_summary blocks until it has the reply or fails.
    server_.enqueue(std::move(reply));
    return request_summary(m, "sk-key", "the prompt", base::CancelToken(), options);
  }

  // GoogleTest builds a new fixture object for each test, so received requests and the connection
  // count start fresh.
  FakeHttpServer server_;
};

TEST_F(SummaryRequestTest, SendsTheExactRequestForEachProtocol) {
  struct Case {
    llm::Api api;
    std::string base_path;
    std::string target;
    Headers headers;
  };
  // The base paths end in three, no and one slash: "/v1///" must still give "/v1/messages". The
  // extras come last in std::map order, where capitals sort before small letters, so X-API-KEY
  // precedes X-Extra in the chat case.
  const Case cases[] = {
      {llm::Api::AnthropicMessages, "/v1///", "/v1/messages",
       {{"authorization", "Bearer sk-key"}, {"x-api-key", "sk-key"},
        {"content-type", "application/json"}, {"anthropic-version", "2023-06-01"},
        {"user-agent", "agent/1.0"}, {"X-Extra", "1"}}},
      {llm::Api::AnthropicCompatMessages, "/api", "/api/messages",
       {{"authorization", "Bearer sk-key"}, {"x-api-key", "sk-key"},
        {"content-type", "application/json"}, {"anthropic-version", "2023-06-01"},
        {"user-agent", "agent/1.0"}, {"X-Extra", "1"}}},
      {llm::Api::OpenAiCompletions, "/v1/", "/v1/chat/completions",
       {{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-key"},
        {"User-Agent", "agent/1.0"}, {"X-API-KEY", "other"}, {"X-Extra", "1"}}},
  };
  for (const Case& c : cases) {
    llm::Model m = model(c.api, c.base_path);
    // Extra headers never replace or double the request's own, whatever
    // their letter case: the given key is the only credential sent. Chat
    // completions sets no x-api-key, so the model's own goes out there.
    m.headers = std::map<std::string, std::string>{{"Authorization", "Bearer other"},
                                                   {"authorization", "Bearer lower"},
                                                   {"X-API-KEY", "other"},
                                                   {"CONTENT-TYPE", "text/plain"},
                                                   {"X-Extra", "1"}};
    const bool messages = summary_protocol(c.api) == SummaryProtocol::Messages;
    auto text = ask(m, Reply::text(200, messages ? kMessagesReply : kChatReply, "application/json"));
    ASSERT_TRUE(text) << text.error().to_string();
    EXPECT_EQ(*text, "the summary");
    const auto sent = server_.requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, c.target);
    EXPECT_EQ(sent.body,
              R"({"max_tokens":1000,"messages":[{"content":"the prompt","role":"user"}],"model":"m1"})");
    EXPECT_EQ(own_headers(sent), c.headers) << c.target;
  }
}

TEST_F(SummaryRequestTest, AnythingButTextInA2xxReplyIsAnError) {
  struct Case {
    const char* name;
    llm::Api api;
    Reply reply;
    std::string result;  // the text, or the start of the error's display
  };
  const auto json = [](int status, const char* body) {
    return Reply::text(status, body, "application/json");
  };
  // The 429 and 307 replies carry a body that would read as a good chat reply, so these cases hold
  // only if the status decides before the body does. The 201 case shows that success is not
  // limited to 200.
  const Case cases[] = {
      {"messages text", llm::Api::AnthropicMessages, json(201, kMessagesReply), "the summary"},
      {"chat text", llm::Api::DeepSeekChat, json(200, kChatReply), "the summary"},
      {"server error", llm::Api::AnthropicMessages,
       json(500, R"({"type":"error","error":{"message":"overloaded"}})"),
       R"(Network error: Summary request failed with status 500 Internal Server Error: {"type":"error")"},
      {"error status with a text member", llm::Api::OpenAiCompletions, json(429, kChatReply),
       "Network error: Summary request failed with status 429 Too Many Requests"},
      {"redirect", llm::Api::OpenAiCompletions, json(307, kChatReply),
       "Network error: Summary request failed with status 307"},
      {"empty text", llm::Api::AnthropicMessages, json(200, R"({"content":[{"text":""}]})"),
       "Network error: Summary reply holds no summary text"},
      {"blank text", llm::Api::OpenAiCompletions,
       json(200, R"({"choices":[{"message":{"content":" \n\t"}}]})"),
       "Network error: Summary reply holds no summary text"},
      {"no content", llm::Api::AnthropicMessages, json(200, R"({"content":[]})"),
       "Network error: Summary reply holds no summary text"},
      {"text is not a string", llm::Api::OpenAiCompletions,
       json(200, R"({"choices":[{"message":{"content":7}}]})"),
       "Network error: Summary reply holds no summary text"},
      {"other protocol's shape", llm::Api::AnthropicMessages, json(200, kChatReply),
       "Network error: Summary reply holds no summary text"},
      {"not JSON", llm::Api::OpenAiCompletions, Reply::text(200, "<html>busy</html>"),
       "Network error: Summary reply is not JSON: "},
  };
  for (const Case& c : cases) {
    auto result = ask(model(c.api), c.reply);
    // Text and error display share one string, so one prefix per case covers both outcomes; the
    // parser's own wording after "not JSON: " stays open.
    const std::string shown = result ? *result : result.error().to_string();
    EXPECT_TRUE(shown.starts_with(c.result)) << c.name << ": " << shown;
    if (!result) {
      EXPECT_EQ(result.error().kind(), CoreErrorKind::Network) << c.name;
    }
  }
}

TEST_F(SummaryRequestTest, TransportFailuresAreNetworkErrors) {
  Reply dropped;
  dropped.action = ReplyAction::CloseAtOnce;
  auto closed = ask(model(llm::Api::AnthropicMessages), dropped);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind(), CoreErrorKind::Network);

  Reply cut = Reply::text(200, kMessagesReply, "application/json");
  // The Messages body alone is longer than ten bytes, so the connection closes with the reply
  // incomplete; the 200 status must not make that a success.
  cut.close_after_bytes = 10;
  auto partial = ask(model(llm::Api::AnthropicMessages), cut);
  ASSERT_FALSE(partial) << *partial;
  EXPECT_EQ(partial.error().kind(), CoreErrorKind::Network);

  llm::Model nowhere = model(llm::Api::OpenAiCompletions);
  // Replaces the fake server's address with a port where nothing is expected to listen.
  // request_summary is called directly, since ask() would queue a reply that is never fetched.
  nowhere.base_url = "http://127.0.0.1:1";
  auto refused = request_summary(nowhere, "k", "p", base::CancelToken());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CoreErrorKind::Network);
}

TEST_F(SummaryRequestTest, OverallTimeOutEndsASilentService) {
  const auto start = std::chrono::steady_clock::now();
  // The connection itself succeeds, so the 300 ms total limit, not the 1 s connect limit, has to
  // end the call.
  auto result = ask(model(llm::Api::AnthropicMessages), Reply::silent(),
                    {.connect_timeout = 1s, .total_timeout = 300ms});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), CoreErrorKind::Network);
  // The bound is loose for slow machines yet far below the default 180 s, so it fails if the
  // options are ignored.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(SummaryRequestTest, CancellationEndsTheWaitPromptly) {
  server_.enqueue(Reply::silent());
  base::CancelToken cancel;
  // Waits for the request to arrive, so that the cancel falls in the wait for the reply and not
  // before sending. Declared after the token, the jthread is joined before the token is destroyed,
  // also when an ASSERT returns early.
  std::jthread canceller([&] {
    server_.wait_for_requests(1, 5s);
    cancel.cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto result = request_summary(model(llm::Api::OpenAiCompletions), "k", "p", cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), CoreErrorKind::Network);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  base::CancelToken already;
  already.cancel();
  auto early = request_summary(model(llm::Api::OpenAiCompletions), "k", "p", already);
  EXPECT_FALSE(early);
}

TEST_F(SummaryRequestTest, AnUnsendableKeyIsRefusedBeforeConnecting) {
  // The CR LF inside the key would end the header line and start a second header, so the key
  // cannot go out as one value.
  auto result = request_summary(model(llm::Api::AnthropicMessages), "sk\r\nX-Evil: 1", "p",
                                base::CancelToken());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), CoreErrorKind::Network);
  // No connection shows that the refusal comes first; the error kind alone would not tell it from
  // a transport failure.
  EXPECT_EQ(server_.connections_accepted(), 0u);
}

}  // namespace
}  // namespace vorl::core::session
