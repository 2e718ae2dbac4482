// A scripted HTTP/1.1 server on 127.0.0.1 for tests: replies with chosen status,
// headers, body chunks and pauses, drops or silences connections on cue, and
// records every request it receives. Runs on its own thread; all methods are
// thread-safe; the destructor stops at once, even while a reply is stalled.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorl::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ReceivedRequest {
  std::string method;
  std::string target;  // path and query as sent
  HeaderList headers;  // as received, in order
  std::string body;

  // The first value of a header, by case-insensitive name.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

// How the body's end is marked.
enum class Framing { ContentLength, Chunked, UntilClose };

enum class ReplyAction {
  Respond,
  CloseAtOnce,  // read the request, then close without a byte of reply
  HoldSilent,   // read the request, then keep the connection open and say nothing
};

// Opened by the test once it has seen what it waits for: a reply part held
// by it is written only then, however long that takes.
class Gate {
 public:
  void open() { open_ = true; }
  [[nodiscard]] bool is_open() const { return open_; }

 private:
  std::atomic<bool> open_ = false;
};

struct BodyPart {
  std::string bytes;
  std::chrono::milliseconds pause_before{0};  // a very long pause is a stall
  std::shared_ptr<const Gate> held_by = {};    // then until the gate opens
};

struct Reply {
  int status = 200;
  std::string reason = {};   // empty: the standard phrase
  HeaderList headers = {};   // sent in this order; framing headers are added when missing
  std::vector<BodyPart> body = {};
  Framing framing = Framing::ContentLength;
  // Close the connection abruptly once this many body bytes are out (the
  // declared length still counts the whole body).
  std::optional<std::size_t> close_after_bytes = {};
  ReplyAction action = ReplyAction::Respond;

  [[nodiscard]] static Reply text(int status, std::string body,
                                  std::string content_type = "text/plain; charset=utf-8");
  // Chunks written one by one with `pause` before each but the first.
  [[nodiscard]] static Reply stream(std::vector<std::string> chunks,
                                    std::chrono::milliseconds pause = {},
                                    std::string content_type = "text/event-stream");
  [[nodiscard]] static Reply silent();
};

class FakeHttpServer {
 public:
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  [[nodiscard]] std::uint16_t port() const;
  // "http://127.0.0.1:<port>" followed by `path`.
  [[nodiscard]] std::string url(std::string_view path = {}) const;

  // Replies are chosen per request: the route of its path (query left out),
  // used for every request to it; else the next queued reply; else 404.
  void route(std::string path, Reply reply);
  void enqueue(Reply reply);

  [[nodiscard]] std::vector<ReceivedRequest> requests() const;
  // Waits until at least `count` requests have arrived; false on time-out.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  [[nodiscard]] std::size_t connections_accepted() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorl::testing
