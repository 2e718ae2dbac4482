// The transport against the loopback fake server: bodies, cancellation, drops,
// refused headers, redirects, error statuses, charsets and header order.
#include "base/http/client.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "testing/fake_http_server.hpp"
#include "testing/sse.hpp"

namespace vorl::base::http {
namespace {

using namespace std::chrono_literals;
using vorl::testing::FakeHttpServer;
using vorl::testing::Framing;
using vorl::testing::Reply;
using Clock = std::chrono::steady_clock;

// Copies the handle out of the expected, so the returned client shares the state of the one
// created here.
Client make_client(ClientSettings settings = {}) {
  auto client = Client::create(settings);
  EXPECT_TRUE(client.has_value());
  return *client;
}

// Everything one body delivered: the chunks in order of arrival, and the error if it ended with
// one. An empty error means the body reached its regular end.
struct BodyRead {
  std::vector<std::string> chunks;
  std::optional<Error> error;
  std::string joined() const {
    std::string all;
    for (const auto& c : chunks) all += c;
    return all;
  }
};

// Reads until the body is over. next_chunk has three outcomes: an error, an empty optional for the
// end, or bytes. Chunks read before an error are kept, so tests can check what arrived ahead of a
// failure.
BodyRead read_body(Response& response) {
  BodyRead read;
  while (true) {
    auto chunk = response.next_chunk();
    if (!chunk) {
      read.error = chunk.error();
      return read;
    }
    if (!*chunk) return read;
    read.chunks.push_back(std::move(**chunk));
  }
}

// Sends text whose cuts fall inside multi-byte characters and between CR and LF, once per framing,
// and expects the same bytes back. The transport must pass raw bytes on without waiting for whole
// characters or lines.
TEST(HttpClient, ChunkBoundariesArriveIntact) {
  std::string text = vorl::testing::sse_text({"{\"t\":\"h\xC3\xA9llo \xE2\x82\xAC\"}", "\xF0\x9F\x98\x80", "[DONE]"},
                                             vorl::testing::LineEnd::CrLf);
  std::vector<std::size_t> cuts = vorl::testing::cuts_inside_characters(text);
  // find gives the index of the CR, so adding 1 puts the cut just before the LF.
  cuts.push_back(text.find("\r\n") + 1);  // between CR and LF
  std::vector<std::string> chunks = vorl::testing::split_at(text, cuts);
  // Guards the test itself: with too few pieces it would no longer exercise the awkward
  // boundaries.
  ASSERT_GE(chunks.size(), 5u);

  for (Framing framing : {Framing::ContentLength, Framing::Chunked, Framing::UntilClose}) {
    SCOPED_TRACE(static_cast<int>(framing));
    FakeHttpServer server;
    // The 100 ms pause between pieces makes it likely that they arrive as separate reads.
    Reply reply = Reply::stream(chunks, 100ms);
    reply.framing = framing;
    server.enqueue(reply);
    // The client is a temporary and is gone before the body is read; the response must keep what
    // it needs alive by itself.
    auto response = make_client().send(Request::post(server.url("/v1/chat")), CancelToken());
    ASSERT_TRUE(response.has_value()) << response.error().text();
    BodyRead read = read_body(*response);
    EXPECT_FALSE(read.error.has_value());
    // A loaded machine may merge reads; the bytes must still arrive whole and in order.
    std::string joined;
    for (const std::string& chunk : read.chunks) joined += chunk;
    EXPECT_EQ(joined, text);
    // Two is a loose lower bound: it shows that the body is handed over in parts and not collected
    // first, while still allowing merged reads.
    EXPECT_GE(read.chunks.size(), 2u);
  }
}

// Cancels from a second thread while the caller is blocked, once in send waiting for the head and
// once in next_chunk waiting for more body. Both must come back as Cancelled within a second.
TEST(HttpClient, CancelEndsAStalledWaitPromptly) {
  struct Case {
    const char* name;
    Reply reply;
    bool stall_in_body;
  };
  // The second piece would come an hour later, so after the first read nothing but the
  // cancellation can end the wait in reasonable time.
  Reply stalled_body = Reply::stream({"data: first\n\n", "never"}, 1h);
  std::vector<Case> cases = {{"silent head", Reply::silent(), false},
                             {"stalled body", stalled_body, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    server.enqueue(c.reply);
    CancelToken token;
    Client client = make_client();
    // Written by the canceller thread and read here only after join, so the two accesses cannot
    // race.
    std::optional<Clock::time_point> cancelled_at;
    std::jthread canceller([&] {
      // The body case waits 100 ms longer, which leaves time for the head and the first piece to
      // be read before the cancel.
      std::this_thread::sleep_for(c.stall_in_body ? 300ms : 200ms);
      cancelled_at = Clock::now();
      token.cancel();
    });
    // The request gets a child while the parent is cancelled, so the test also covers cancellation
    // passing down from parent to child.
    auto response = client.send(Request::get(server.url("/")), token.child());
    std::optional<Error> error;
    if (c.stall_in_body) {
      ASSERT_TRUE(response.has_value());
      auto first = response->next_chunk();
      ASSERT_TRUE(first.has_value() && first->has_value());
      auto next = response->next_chunk();
      ASSERT_FALSE(next.has_value());
      error = next.error();
    } else {
      ASSERT_FALSE(response.has_value());
      error = response.error();
    }
    // Taken before the join, so that time spent waiting for the thread does not count towards the
    // measured delay.
    Clock::time_point returned = Clock::now();
    canceller.join();
    EXPECT_EQ(error->kind, ErrorKind::Cancelled);
    EXPECT_LT(returned - *cancelled_at, 1s);
  }
}

// send checks the token before it drives libcurl for the first time, so a token cancelled
// beforehand ends the call without a connection. No reply is queued, as none should be needed.
TEST(HttpClient, AlreadyCancelledTokenSendsNothing) {
  FakeHttpServer server;
  CancelToken token;
  token.cancel();
  auto response = make_client().send(Request::get(server.url("/")), token);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, ErrorKind::Cancelled);
}

// Both framings announce where the body ends, so an early close can be told from a complete body.
// UntilClose is left out because there the close is the regular end.
TEST(HttpClient, AbruptCloseMidBodyIsAnErrorNotAnEnd) {
  for (Framing framing : {Framing::ContentLength, Framing::Chunked}) {
    SCOPED_TRACE(static_cast<int>(framing));
    FakeHttpServer server;
    Reply reply = Reply::stream({"hello ", "world"}, 50ms);
    reply.framing = framing;
    // Eight bytes are the six of "hello " plus the first two of "world", hence "hello wo" below.
    // Those bytes must reach the reader before the error does.
    reply.close_after_bytes = 8;
    server.enqueue(reply);
    auto response = make_client().send(Request::get(server.url("/")));
    ASSERT_TRUE(response.has_value());
    BodyRead read = read_body(*response);
    EXPECT_EQ(read.joined(), "hello wo");
    ASSERT_TRUE(read.error.has_value());
    EXPECT_EQ(read.error->kind, ErrorKind::Transport);
    EXPECT_FALSE(read.error->text().empty());
    // The error stays: a second read does not turn it into an end.
    EXPECT_FALSE(response->next_chunk().has_value());
  }
}

// Tries a CR LF pair, a zero byte, a DEL and a bare LF in a header value. Each must be refused as
// InvalidRequest, with an error text that does not repeat the value, since it may be a key.
TEST(HttpClient, ForbiddenHeaderBytesRefuseTheRequestBeforeSending) {
  FakeHttpServer server;
  Client client = make_client();
  // The length 10 counts the nine characters of "sk-secret" and the zero byte; without it the
  // string would stop before the zero.
  const std::vector<std::string> values = {"sk-secret\r\nX-Evil: 1", std::string("sk-secret\0", 10),
                                           "sk\x7fsecret", "sk\nsecret"};
  for (const std::string& value : values) {
    auto response = client.send(Request::post(server.url("/")).set_header("Authorization", value));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, ErrorKind::InvalidRequest);
    EXPECT_EQ(response.error().text().find("secret"), std::string::npos) << "the value must not show";
  }
  // Gives a connection made by mistake time to show up at the server before the counts are
  // compared with zero.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.connections_accepted(), 0u);
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, RedirectIsReturnedNotFollowed) {
  FakeHttpServer server;
  Reply redirect = Reply::text(302, "moved");
  redirect.headers.emplace_back("Location", server.url("/elsewhere"));
  server.enqueue(redirect);
  // The target really would answer, so a client that followed the redirect would show status 200
  // and a second request instead of failing for some other reason.
  server.route("/elsewhere", Reply::text(200, "followed"));
  auto response = make_client().send(Request::post(server.url("/start")).set_header("x-api-key", "k"));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status(), 302);
  // The lookup uses lower case although the server sent "Location", so it also checks that header
  // names match regardless of case.
  EXPECT_EQ(response->header("location"), server.url("/elsewhere"));
  EXPECT_EQ(response->read_text(), "moved");
  EXPECT_EQ(server.requests().size(), 1u);
}

// A 4xx or 5xx status is a normal response, not an Error: send succeeds, and the caller reads the
// status and the server's explanation from the body.
TEST(HttpClient, ErrorStatusReachesTheCallerWithItsBody) {
  for (int status : {400, 429, 500, 503}) {
    FakeHttpServer server;
    std::string body = "{\"error\":{\"message\":\"status " + std::to_string(status) + "\"}}";
    server.enqueue(Reply::text(status, body, "application/json"));
    auto response = make_client().send(Request::post(server.url("/")).set_body("{}", "application/json"));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status(), status);
    EXPECT_EQ(response->read_text(), body);
  }
}

TEST(HttpClient, ReadTextDecodesByTheCharset) {
  FakeHttpServer server;
  // Byte A4 is the euro sign in ISO-8859-15 but a different character in ISO-8859-1, so this tells
  // the two charsets apart. The second reply names no charset and is read as UTF-8, where FF is
  // malformed.
  server.enqueue(Reply::text(400, "caf\xE9 \xA4", "text/plain; charset=ISO-8859-15"));
  server.enqueue(Reply::text(400, "ok \xFF", "application/json"));
  Client client = make_client();
  auto latin = client.send(Request::get(server.url("/")));
  ASSERT_TRUE(latin.has_value());
  EXPECT_EQ(latin->read_text(), "caf\xC3\xA9 \xE2\x82\xAC");
  auto lossy = client.send(Request::get(server.url("/")));
  ASSERT_TRUE(lossy.has_value());
  EXPECT_EQ(lossy->read_text(), "ok \xEF\xBF\xBD");
}

TEST(HttpClient, HeadersKeepTheirOrderBothWays) {
  FakeHttpServer server;
  Reply reply = Reply::text(200, "");
  // Covers a repeated name with another header in between, mixed case, a trailing space and an
  // empty value. Order, case and duplicates must survive; the trailing space is trimmed.
  reply.headers = {{"X-Zeta", "1"}, {"x-MiXed-Case", "two words "}, {"X-Zeta", "3"}, {"Alpha", ""}};
  server.enqueue(reply);
  Request request = Request::post(server.url("/chat/completions"));
  request.set_header("Authorization", "Bearer k")
      .set_header("User-Agent", "dozarudo/local")
      .add_header("X-Repeat", "a")
      .add_header("X-Repeat", "b")
      .set_body("{\"a\":1}", "application/json");
  auto response = make_client().send(request);
  ASSERT_TRUE(response.has_value());

  std::vector<Header> got = response->headers();
  // Drops what follows the four headers set above, so anything the server appends does not disturb
  // the comparison.
  got.resize(4);
  EXPECT_EQ(got, (std::vector<Header>{{"X-Zeta", "1"}, {"x-MiXed-Case", "two words"}, {"X-Zeta", "3"}, {"Alpha", ""}}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& received = requests[0];
  EXPECT_EQ(received.method, "POST");
  EXPECT_EQ(received.target, "/chat/completions");
  EXPECT_EQ(received.body, "{\"a\":1}");
  // Host, Accept and Content-Length are filtered out because libcurl adds them itself. What
  // remains must be in the order the request was built, with the Content-Type from set_body last.
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& h : received.headers)
    if (h.first != "Host" && h.first != "Accept" && h.first != "Content-Length") ours.push_back(h);
  EXPECT_EQ(ours, (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer k"},
                                                                     {"User-Agent", "dozarudo/local"},
                                                                     {"X-Repeat", "a"},
                                                                     {"X-Repeat", "b"},
                                                                     {"Content-Type", "application/json"}}));
}

TEST(HttpClient, ConnectionsAreReusedAcrossCallsAndThreads) {
  FakeHttpServer server;
  server.route("/", Reply::text(200, "ok"));
  Client client = make_client();
  for (int i = 0; i < 3; ++i) {
    // Each request runs on a fresh thread that is joined at once, so the calls never overlap and
    // one connection can serve all three. Reading the body to its end matters, as a connection
    // with unread data cannot be reused.
    std::thread([&] {
      auto response = client.send(Request::get(server.url("/")));
      ASSERT_TRUE(response.has_value());
      EXPECT_EQ(response->read_text(), "ok");
    }).join();
  }
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.connections_accepted(), 1u);
}

TEST(HttpClient, TotalTimeoutEndsAStalledBody) {
  FakeHttpServer server;
  server.enqueue(Reply::stream({"part", "never"}, 1h));
  ClientSettings settings;
  // Shorter than the one-hour stall but long enough for the head and "part" to arrive, so the
  // limit runs out in the middle of the body. The bytes already received still come first, then
  // the Timeout error.
  settings.total_timeout = 300ms;
  auto response = make_client(settings).send(Request::get(server.url("/")));
  ASSERT_TRUE(response.has_value());
  BodyRead read = read_body(*response);
  EXPECT_EQ(read.joined(), "part");
  ASSERT_TRUE(read.error.has_value());
  EXPECT_EQ(read.error->kind, ErrorKind::Timeout);
}

TEST(HttpClient, UnreachableOrUnsupportedTargetsFail) {
  struct Case {
    std::string url;
    ErrorKind kind;
  };
  // The inner scope starts a server just to learn a free port and then destroys it, so a
  // connection to that port should be refused.
  std::uint16_t closed_port = 0;
  {
    FakeHttpServer gone;
    closed_port = gone.port();
  }
  // The ftp URL parses, so it passes the URL check and fails only when libcurl refuses the
  // protocol, hence Transport. The last two have no usable scheme and are refused as
  // InvalidRequest before a transfer starts.
  std::vector<Case> cases = {
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/", ErrorKind::Transport},
      {"ftp://127.0.0.1/file", ErrorKind::Transport},
      {"127.0.0.1:1/no-scheme", ErrorKind::InvalidRequest},
      {"not a url", ErrorKind::InvalidRequest},
  };
  Client client = make_client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto response = client.send(Request::get(c.url));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, c.kind);
    EXPECT_FALSE(response.error().text().empty());
  }
}

}  // namespace
}  // namespace vorl::base::http
