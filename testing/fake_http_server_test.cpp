// The fake server itself: how replies are chosen, what is recorded, a part
// held until the test lets it go, and that it stops at once with a client
// still waiting on it.
#include "testing/fake_http_server.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "base/http/client.hpp"

namespace vorl::testing {
namespace {

using namespace std::chrono_literals;
namespace http = vorl::base::http;

// Runs the fake server against a real client over loopback and checks both what the client gets
// and what the server recorded. fetch folds a failed send or body read into the returned text, so
// a plain string comparison also shows the cause. Tests that act on a request still unanswered put
// the client on its own thread and wait for the request to be recorded first.
std::string fetch(const http::Client& client, const std::string& url, int* status = nullptr) {
  auto response = client.send(http::Request::get(url));
  if (!response) return "error: " + response.error().text();
  if (status) *status = response->status();
  return response->read_text().value_or("body error");
}

TEST(FakeHttpServer, RoutesThenQueueThenNotFound) {
  FakeHttpServer server;
  server.route("/fixed", Reply::text(200, "fixed"));
  server.enqueue(Reply::text(200, "first"));
  server.enqueue(Reply::text(201, "second"));
  auto client = *http::Client::create();
  // Only requests without a route use up the queue: "/any" takes "first", "/fixed?x=1" matches its
  // route, so "second" is still there for the next "/any".
  EXPECT_EQ(fetch(client, server.url("/any")), "first");
  EXPECT_EQ(fetch(client, server.url("/fixed?x=1")), "fixed");
  int status = 0;
  EXPECT_EQ(fetch(client, server.url("/any"), &status), "second");
  EXPECT_EQ(status, 201);
  EXPECT_EQ(fetch(client, server.url("/fixed")), "fixed");
  // The queue is empty by now, and status still holds 201, so 404 can only come from this reply.
  fetch(client, server.url("/any"), &status);
  EXPECT_EQ(status, 404);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[1].target, "/fixed?x=1");
}

TEST(FakeHttpServer, RecordsMethodAndBodyBytes) {
  FakeHttpServer server;
  // The length is explicit because the bytes start with a zero: 2 for the escapes and 7 for the
  // JSON make 9.
  std::string body("\0\xFF{\"k\":1}", 9);
  auto client = *http::Client::create();
  auto response = client.send(http::Request("PUT", server.url("/put")).set_body(body, "application/octet-stream"));
  ASSERT_TRUE(response.has_value());
  ASSERT_TRUE(server.wait_for_requests(1, 1s));
  EXPECT_EQ(server.requests()[0].method, "PUT");
  EXPECT_EQ(server.requests()[0].body, body);
  EXPECT_EQ(server.requests()[0].header("content-type"), "application/octet-stream");
}

TEST(FakeHttpServer, CloseAtOnceSendsNoReply) {
  FakeHttpServer server;
  Reply reply;
  reply.action = ReplyAction::CloseAtOnce;
  server.enqueue(reply);
  auto client = *http::Client::create();
  auto response = client.send(http::Request::get(server.url("/")));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, http::ErrorKind::Transport);
}

TEST(FakeHttpServer, StopsPromptlyWhileARequestIsHeldSilent) {
  auto server = std::make_unique<FakeHttpServer>();
  server->enqueue(Reply::silent());
  // Copied into the thread, since the server is destroyed while the client may still be running.
  std::string url = server->url("/");
  std::jthread client_thread([url] {
    auto client = *http::Client::create();
    auto response = client.send(http::Request::get(url));
    EXPECT_FALSE(response.has_value());
  });
  // Without this wait the reset could come before the request and would time the stop of an idle
  // server.
  ASSERT_TRUE(server->wait_for_requests(1, 1s));
  auto start = std::chrono::steady_clock::now();
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(FakeHttpServer, AHeldPartWaitsForItsGate) {
  FakeHttpServer server;
  const auto gate = std::make_shared<Gate>();
  Reply reply = Reply::stream({"before ", "after"});
  reply.body.at(1).held_by = gate;
  server.enqueue(reply);
  std::atomic<bool> fetched = false;
  std::string body;
  std::jthread client_thread([&] {
    body = fetch(*http::Client::create(), server.url("/"));
    fetched = true;
  });
  ASSERT_TRUE(server.wait_for_requests(1, 10s));
  // fetch returns only with the whole body, so it cannot have finished while "after" is held.
  EXPECT_FALSE(fetched);
  gate->open();
  // The join orders the client's write to body before the read below.
  client_thread.join();
  EXPECT_EQ(body, "before after");
}

}  // namespace
}  // namespace vorl::testing
