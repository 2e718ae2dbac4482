// The fake WebSocket server on Asio coroutines: one coroutine per connection
// reads the opening handshake and then every message; the test's actions are
// posted to the io_context and acknowledged once written.
#include "testing/fake_ws_server.hpp"

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include "testing/loopback.hpp"

namespace vorl::testing {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Serves WebSocket clients on a single io thread while the test's threads steer and observe it.
// The accept loop turns each socket into a session, whose coroutine notes what arrives in a
// shared, mutex-guarded record and wakes waiters. A send from the test looks up the newest open
// session, posts the action to the io thread and blocks on a promise until it completes or time
// runs out. Construction must listen and queue the accept loop before the thread starts;
// destruction stops the io_context and joins the thread before the state goes away.
enum class Action { Binary, Text, Ping, Close, Eof, Drop };

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace

struct FakeWsServer::Impl {
  // What every connection reports into.
  struct Records {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> binaries, texts, pongs, targets;
    std::size_t closes = 0, accepted = 0, open = 0;

    // Change runs with the mutex held, so it must not call update or wait itself. Notifying after
    // the unlock spares waiters from waking into a held mutex.
    template <class Change>
    void update(Change&& change) {
      {
        std::lock_guard lock(mutex);
        change(*this);
      }
      changed.notify_all();
    }
    // Done is checked under the mutex before the first sleep, so a condition already met returns
    // at once. False means it was still unmet at the time-out.
    template <class Done>
    bool wait(std::chrono::milliseconds timeout, Done&& done) const {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, timeout, [&] { return done(*this); });
    }
  };

  // Hides the stream type, so plain and TLS connections fit in one list. act touches the stream
  // and therefore has to run on the io thread.
  struct Session {
    virtual ~Session() = default;
    virtual void act(Action action, std::string payload, std::function<void(bool)> done) = 0;
    bool open = false;  // guarded by Records::mutex
  };

  template <class Ws>
  struct StreamSession final : Session, std::enable_shared_from_this<StreamSession<Ws>> {
    StreamSession(Ws stream, Records& records) : ws(std::move(stream)), records(records) {}

    Ws ws;
    Records& records;
    // async_write reads these bytes after act has returned, so they live in the session and not on
    // the stack.
    std::string outgoing;

    beast::tcp_stream& tcp_layer() { return beast::get_lowest_layer(ws); }

    asio::awaitable<void> run() {
      // Impl keeps only weak pointers; this one holds the session alive as long as its coroutine
      // runs.
      auto self = this->shared_from_this();
      try {
        // A plain stream has no TLS handshake to call, hence the compile-time branch.
        if constexpr (std::is_same_v<Ws, TlsWs>) {
          co_await ws.next_layer().async_handshake(ssl::stream_base::server, asio::use_awaitable);
        }
        beast::flat_buffer buffer;
        http::request<http::empty_body> request;
        // The upgrade request is read here and handed to async_accept below, which gives access to
        // its target. The target is recorded even if the accept then fails.
        co_await http::async_read(ws.next_layer(), buffer, request, asio::use_awaitable);
        records.update([&](Records& r) { r.targets.emplace_back(request.target()); });
        // Control frames never come out of async_read as messages; this callback fires while a
        // read is in progress. The payload is a view, so it is copied into the record.
        ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
          if (kind == websocket::frame_type::pong) {
            records.update([&](Records& r) { r.pongs.emplace_back(payload); });
          } else if (kind == websocket::frame_type::close) {
            records.update([](Records& r) { ++r.closes; });
          }
        });
        co_await ws.async_accept(request, asio::use_awaitable);
        // The flag and the count change in one update: whoever sees the new count also finds the
        // session open.
        records.update([this](Records& r) {
          open = true;
          ++r.open;
        });
        // Left only by an exception: use_awaitable throws on a read error, and a close from the
        // client counts as one.
        while (true) {
          beast::flat_buffer message;
          co_await ws.async_read(message, asio::use_awaitable);
          std::string bytes = beast::buffers_to_string(message.data());
          const bool text = ws.got_text();
          records.update([&](Records& r) { (text ? r.texts : r.binaries).push_back(std::move(bytes)); });
        }
      } catch (const std::exception&) {
        // The connection ended; nothing more to record.
      }
      // Also reached when a handshake failed and the session was never counted; without the check
      // the unsigned count would wrap below zero.
      records.update([this](Records& r) {
        if (open) --r.open;
        open = false;
      });
    }

    void act(Action action, std::string payload, std::function<void(bool)> done) override {
      auto self = this->shared_from_this();
      outgoing = std::move(payload);
      // Holding self keeps the session and its outgoing bytes alive until the operation completes,
      // even if run has ended by then.
      auto finish = [self, done](beast::error_code ec) { done(!ec); };
      switch (action) {
        case Action::Binary:
        case Action::Text:
          ws.binary(action == Action::Binary);
          ws.async_write(asio::buffer(outgoing), [finish](beast::error_code ec, std::size_t) { finish(ec); });
          return;
        case Action::Ping:
          ws.async_ping(websocket::ping_data(outgoing), finish);
          return;
        case Action::Close:
          ws.async_close(websocket::close_code::normal, finish);
          return;
        case Action::Eof: {
          beast::error_code ec;
          // Works below the WebSocket and TLS layers, so the client sees the stream end without a
          // close frame. Only the sending side is shut: the session still reads and stays open
          // until the client ends it.
          tcp_layer().socket().shutdown(tcp::socket::shutdown_send, ec);
          done(!ec);
          return;
        }
        case Action::Drop: {
          beast::error_code ec;
          // Lingering for zero seconds makes close reset the connection instead of ending it in
          // order. The pending read then fails and run lowers the open count, which can happen
          // after the caller already has its answer.
          tcp_layer().socket().set_option(asio::socket_base::linger(true, 0), ec);
          tcp_layer().socket().close(ec);
          done(true);
          return;
        }
      }
    }
  };

  explicit Impl(FakeWsOptions opts) : options(std::move(opts)) {
    if (options.tls) {
      certificates = make_test_certificates(options.certificate_name);
      tls.emplace(ssl::context::tls_server);
      tls->use_certificate_chain(asio::buffer(certificates.leaf_pem));
      tls->use_private_key(asio::buffer(certificates.leaf_key_pem), ssl::context::pem);
    }
  }

  FakeWsOptions options;
  TestCertificates certificates;
  std::optional<ssl::context> tls;
  // Declared before io, so it is destroyed after it: coroutines still suspended in io hold
  // sessions that refer to these records.
  Records records;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  // Set before the thread starts and only read afterwards, so it needs no lock.
  std::uint16_t port = 0;
  std::mutex sessions_mutex;
  // Ended sessions leave expired entries behind, which newest_open skips.
  std::vector<std::weak_ptr<Session>> sessions;  // oldest first
  std::thread thread;

  asio::awaitable<void> accept_loop() {
    while (true) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      // Sends small frames at once instead of letting TCP gather them.
      socket.set_option(tcp::no_delay(true));
      records.update([](Records& r) { ++r.accepted; });
      if (tls) {
        start(std::make_shared<StreamSession<TlsWs>>(TlsWs(beast::tcp_stream(std::move(socket)), *tls), records));
      } else {
        start(std::make_shared<StreamSession<PlainWs>>(PlainWs(beast::tcp_stream(std::move(socket))), records));
      }
    }
  }

  // A template because run is not part of Session. The session is listed before its coroutine is
  // spawned, so one that has become open can always be found.
  template <class S>
  void start(std::shared_ptr<S> session) {
    {
      std::lock_guard lock(sessions_mutex);
      sessions.push_back(session);
    }
    asio::co_spawn(io, session->run(), asio::detached);
  }

  // Waits for a session to open if there is none, and returns null on time-out. With A open and a
  // later B still in its handshake, it picks A.
  std::shared_ptr<Session> newest_open(std::chrono::milliseconds timeout) {
    std::shared_ptr<Session> found;
    records.wait(timeout, [&](const Records&) {
      // Taken while wait holds the records mutex, which guards open. Code holding sessions_mutex
      // must not lock the records, or the two could deadlock.
      std::lock_guard lock(sessions_mutex);
      for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
        auto session = it->lock();
        if (session && session->open) {
          found = std::move(session);
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // The time-out applies twice, once to finding a session and once to the action, so a call with 5
  // s can take about 10 s.
  bool act(Action action, std::string payload, std::chrono::milliseconds timeout) {
    auto session = newest_open(timeout);
    if (!session) return false;
    // Shared, because the completion may come after this call has timed out and returned.
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    asio::post(io, [session, action, payload = std::move(payload), done]() mutable {
      session->act(action, std::move(payload), [done](bool ok) { done->set_value(ok); });
    });
    // get is reached only when the result is ready, so it cannot block past the time-out.
    return result.wait_for(timeout) == std::future_status::ready && result.get();
  }
};

FakeWsServer::FakeWsServer(FakeWsOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->port = listen_on_loopback(impl_->acceptor);
  // Spawned before run is called: an io_context without work would return from run at once.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

FakeWsServer::~FakeWsServer() {
  // stop abandons pending operations instead of waiting for clients. The join must come before
  // impl_ is destroyed, since the thread is still using it.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t FakeWsServer::port() const { return impl_->port; }

std::string FakeWsServer::url(std::string_view path) const {
  // The TLS address uses the default certificate name, so a client that checks host names can
  // accept it.
  if (impl_->options.tls) return fmt::format("wss://localhost:{}{}", impl_->port, path);
  return fmt::format("ws://127.0.0.1:{}{}", impl_->port, path);
}

// Fixed after construction, hence no lock. The reference is good for the server's lifetime, and
// the text is empty without TLS.
const std::string& FakeWsServer::ca_pem() const { return impl_->certificates.ca_pem; }

bool FakeWsServer::send_binary(std::string bytes, std::chrono::milliseconds timeout) {
  return impl_->act(Action::Binary, std::move(bytes), timeout);
}
bool FakeWsServer::send_text(std::string text, std::chrono::milliseconds timeout) {
  return impl_->act(Action::Text, std::move(text), timeout);
}
bool FakeWsServer::send_ping(std::string payload, std::chrono::milliseconds timeout) {
  return impl_->act(Action::Ping, std::move(payload), timeout);
}
bool FakeWsServer::send_close(std::chrono::milliseconds timeout) { return impl_->act(Action::Close, {}, timeout); }
bool FakeWsServer::send_eof(std::chrono::milliseconds timeout) { return impl_->act(Action::Eof, {}, timeout); }
bool FakeWsServer::drop(std::chrono::milliseconds timeout) { return impl_->act(Action::Drop, {}, timeout); }

std::vector<std::string> FakeWsServer::binaries() const {
  // The returned copy is made before the lock is released, so the io thread can go on appending;
  // the getters below do the same.
  std::lock_guard lock(impl_->records.mutex);
  return impl_->records.binaries;
}
std::vector<std::string> FakeWsServer::texts() const {
  std::lock_guard lock(impl_->records.mutex);
  return impl_->records.texts;
}
std::vector<std::string> FakeWsServer::pongs() const {
  std::lock_guard lock(impl_->records.mutex);
  return impl_->records.pongs;
}
std::size_t FakeWsServer::closes() const {
  std::lock_guard lock(impl_->records.mutex);
  return impl_->records.closes;
}
std::vector<std::string> FakeWsServer::targets() const {
  std::lock_guard lock(impl_->records.mutex);
  return impl_->records.targets;
}
std::size_t FakeWsServer::connections_accepted() const {
  std::lock_guard lock(impl_->records.mutex);
  return impl_->records.accepted;
}
std::size_t FakeWsServer::open_connections() const {
  std::lock_guard lock(impl_->records.mutex);
  return impl_->records.open;
}

bool FakeWsServer::wait_for_binaries(std::size_t count, std::chrono::milliseconds timeout) const {
  // This record only grows, so "at least" holds however late the check comes.
  return impl_->records.wait(timeout, [&](const Impl::Records& r) { return r.binaries.size() >= count; });
}
bool FakeWsServer::wait_for_pongs(std::size_t count, std::chrono::milliseconds timeout) const {
  return impl_->records.wait(timeout, [&](const Impl::Records& r) { return r.pongs.size() >= count; });
}
bool FakeWsServer::wait_for_closes(std::size_t count, std::chrono::milliseconds timeout) const {
  return impl_->records.wait(timeout, [&](const Impl::Records& r) { return r.closes >= count; });
}
bool FakeWsServer::wait_for_open_connections(std::size_t count, std::chrono::milliseconds timeout) const {
  // Compares for equality because this count also falls: waiting for 0 means every open connection
  // has ended. A value passed through between two checks can be missed.
  return impl_->records.wait(timeout, [&](const Impl::Records& r) { return r.open == count; });
}

}  // namespace vorl::testing
