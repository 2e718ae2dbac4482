// The fake server on Asio coroutines: one coroutine per connection reads
// requests with Beast and writes the scripted reply byte for byte, so framing,
// pauses and drops are exactly what the test asked for.
#include "testing/fake_http_server.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "testing/loopback.hpp"

namespace vorl::testing {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

bool iequals(std::string_view a, std::string_view b) { return beast::iequals(a, b); }

bool has_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return true;
  return false;
}

// Counts the whole scripted body, even when close_after_bytes will cut it. A body of 10 bytes cut
// after 4 still announces 10, so the client can tell that the reply broke off.
std::size_t body_size(const Reply& reply) {
  std::size_t size = 0;
  for (const BodyPart& part : reply.body) size += part.bytes.size();
  return size;
}

std::string reason_of(const Reply& reply) {
  if (!reply.reason.empty()) return reply.reason;
  return std::string(http::obsolete_reason(static_cast<http::status>(reply.status)));
}

// A framing header is added only when the test gave none of that name. A header set by the test
// wins even if it contradicts the body, which allows malformed replies.
std::string head_of(const Reply& reply) {
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason_of(reply));
  for (const auto& [name, value] : reply.headers) head += fmt::format("{}: {}\r\n", name, value);
  switch (reply.framing) {
    case Framing::ContentLength:
      if (!has_header(reply.headers, "Content-Length"))
        head += fmt::format("Content-Length: {}\r\n", body_size(reply));
      break;
    case Framing::Chunked:
      if (!has_header(reply.headers, "Transfer-Encoding")) head += "Transfer-Encoding: chunked\r\n";
      break;
    case Framing::UntilClose:
      if (!has_header(reply.headers, "Connection")) head += "Connection: close\r\n";
      break;
  }
  return head + "\r\n";
}

// Without a '?' find gives npos and substr keeps the whole target; "/a?b=1" gives "/a".
std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return std::nullopt;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
  Reply reply;
  reply.status = status;
  reply.headers.emplace_back("Content-Type", std::move(content_type));
  reply.body.push_back({std::move(body), {}});
  return reply;
}

Reply Reply::stream(std::vector<std::string> chunks, std::chrono::milliseconds pause,
                    std::string content_type) {
  Reply reply;
  reply.headers.emplace_back("Content-Type", std::move(content_type));
  // The body is still empty when the first chunk is built, so that one gets no pause. Three chunks
  // with a pause of 50 ms take at least 100 ms.
  for (std::string& chunk : chunks)
    reply.body.push_back({std::move(chunk), reply.body.empty() ? std::chrono::milliseconds{} : pause});
  return reply;
}

Reply Reply::silent() {
  Reply reply;
  reply.action = ReplyAction::HoldSilent;
  return reply;
}

// All coroutines run on the one thread, while tests call in from their own. The members below the
// mutex are shared between the two and are touched only under it.
struct FakeHttpServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  // Replies are held by shared_ptr so that a coroutine can go on writing one after its route was
  // replaced or its queue entry removed.
  std::map<std::string, std::shared_ptr<const Reply>, std::less<>> routes;
  std::deque<std::shared_ptr<const Reply>> queue;
  std::vector<ReceivedRequest> received;
  std::size_t accepted = 0;

  // A route wins over the queue and serves any number of requests; a queued reply is used once, in
  // order. When neither has one, the client gets a 404 rather than a hang.
  std::shared_ptr<const Reply> choose(std::string_view target) {
    std::lock_guard lock(mutex);
    if (auto it = routes.find(path_of(target)); it != routes.end()) return it->second;
    if (queue.empty()) return std::make_shared<const Reply>(Reply::text(404, "no scripted reply"));
    auto reply = queue.front();
    queue.pop_front();
    return reply;
  }

  void record(const http::request<http::string_body>& request) {
    ReceivedRequest r;
    r.method = std::string(request.method_string());
    r.target = std::string(request.target());
    for (const auto& field : request)
      r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    r.body = request.body();
    {
      // The lock ends before the notify, so a woken waiter does not run straight into a held
      // mutex.
      std::lock_guard lock(mutex);
      received.push_back(std::move(r));
    }
    arrived.notify_all();
  }

  asio::awaitable<void> accept_loop() {
    while (true) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      // Without this the system may hold back small writes and merge them, which would blur the
      // scripted pauses.
      socket.set_option(tcp::no_delay(true));
      {
        std::lock_guard lock(mutex);
        ++accepted;
      }
      // Each connection gets its own coroutine, so a held or slow one does not keep others from
      // being accepted.
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    try {
      // The buffer outlives each request because a read may already have taken in bytes of the
      // next one. The parser handles a single message and so is made anew.
      beast::flat_buffer buffer;
      while (true) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        co_await http::async_read(socket, buffer, parser, asio::use_awaitable);
        http::request<http::string_body> request = parser.release();
        // Recorded before the reply is chosen, so requests that are dropped or held in silence
        // still count for wait_for_requests.
        record(request);
        std::shared_ptr<const Reply> reply = choose(request.target());
        if (reply->action == ReplyAction::CloseAtOnce) co_return;
        if (reply->action == ReplyAction::HoldSilent) {
          co_await hold(socket);
          co_return;
        }
        if (!co_await respond(socket, *reply)) co_return;
        // With UntilClose the end of the connection marks the end of the body, so it must not be
        // kept open.
        if (reply->framing == Framing::UntilClose || !request.keep_alive()) co_return;
      }
    } catch (const std::exception&) {
      // The peer went away; the connection simply ends.
    }
  }

  // Stays until the client closes its end.
  asio::awaitable<void> hold(tcp::socket& socket) {
    // The read throws once the client closes, which is the way out of this loop; serve catches it.
    char sink[1024];
    while (true) co_await socket.async_read_some(asio::buffer(sink), asio::use_awaitable);
  }

  // Writes the reply; false when the connection was cut on purpose.
  asio::awaitable<bool> respond(tcp::socket& socket, const Reply& reply) {
    co_await asio::async_write(socket, asio::buffer(head_of(reply)), asio::use_awaitable);
    // The budget counts body bytes only, not the head or chunk framing. With a budget of 5 and
    // parts of 3 and 4 bytes, 3 and then 2 are sent before the cut.
    std::size_t budget = reply.close_after_bytes.value_or(SIZE_MAX);
    asio::steady_timer timer(io);
    for (const BodyPart& part : reply.body) {
      if (part.pause_before.count() > 0) {
        timer.expires_after(part.pause_before);
        co_await timer.async_wait(asio::use_awaitable);
      }
      // Polled with a timer because a blocking wait would stop every connection on the shared
      // thread.
      while (part.held_by && !part.held_by->is_open()) {
        timer.expires_after(std::chrono::milliseconds(5));
        co_await timer.async_wait(asio::use_awaitable);
      }
      std::string_view bytes = std::string_view(part.bytes).substr(0, budget);
      budget -= bytes.size();
      // An empty part must not be written: in chunked framing a chunk of size zero ends the body.
      if (!bytes.empty()) co_await write_part(socket, reply.framing, bytes);
      if (reply.close_after_bytes && budget == 0) break;
    }
    if (reply.close_after_bytes && budget == 0) {
      // Closing here leaves out the final chunk, so a chunked reply also looks broken off to the
      // client.
      socket.close();
      co_return false;
    }
    if (reply.framing == Framing::Chunked)
      co_await asio::async_write(socket, asio::buffer(std::string_view("0\r\n\r\n")),
                                 asio::use_awaitable);
    co_return true;
  }

  asio::awaitable<void> write_part(tcp::socket& socket, Framing framing, std::string_view bytes) {
    if (framing != Framing::Chunked) {
      co_await asio::async_write(socket, asio::buffer(bytes), asio::use_awaitable);
      co_return;
    }
    // Chunk sizes are hexadecimal: 26 bytes are announced as "1a". The string must live until the
    // write is done, since the buffers only point to it.
    std::string size_line = fmt::format("{:x}\r\n", bytes.size());
    std::array<asio::const_buffer, 3> pieces{asio::buffer(size_line), asio::buffer(bytes),
                                             asio::buffer(std::string_view("\r\n"))};
    co_await asio::async_write(socket, pieces, asio::use_awaitable);
  }
};

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
  // Listening starts before the thread does, so port and url are valid as soon as the constructor
  // returns.
  impl_->port = listen_on_loopback(impl_->acceptor);
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

FakeHttpServer::~FakeHttpServer() {
  // Stopping the loop abandons stalled replies; their sockets close with the io_context.
  impl_->io.stop();
  // The thread uses impl_, so it must have ended before the members are destroyed.
  impl_->thread.join();
}

std::uint16_t FakeHttpServer::port() const { return impl_->port; }

std::string FakeHttpServer::url(std::string_view path) const {
  return fmt::format("http://127.0.0.1:{}{}", impl_->port, path);
}

void FakeHttpServer::route(std::string path, Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[std::move(path)] = std::make_shared<const Reply>(std::move(reply));
}

void FakeHttpServer::enqueue(Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->queue.push_back(std::make_shared<const Reply>(std::move(reply)));
}

std::vector<ReceivedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

bool FakeHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // The count covers all requests since the server started, not those since the last wait. False
  // means the time ran out first.
  return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->received.size() >= count; });
}

std::size_t FakeHttpServer::connections_accepted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepted;
}

}  // namespace vorl::testing
