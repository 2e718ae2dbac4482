// The long connection on Beast: one coroutine connects, another reads, both
// on the connection's own io_context and thread. A stop is posted there, so
// the stream is only ever touched from that thread.
#include "app/feishu/connection.hpp"

#include <atomic>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "app/feishu/websocket_log.hpp"
#include "app/feishu/ws_url.hpp"
#include "app/runtime.hpp"

namespace vorl::app::feishu {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Outcome = std::expected<void, std::string>;

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

std::string host_header(const WsTarget& target) {
  if (target.host.find(':') != std::string::npos) return fmt::format("[{}]:{}", target.host, target.port);
  return fmt::format("{}:{}", target.host, target.port);
}

void log_control_frame(websocket::frame_type kind, beast::string_view payload) {
  if (kind == websocket::frame_type::ping) {
    std::vector<unsigned> bytes(payload.begin(), payload.end());
    for (unsigned& b : bytes) b &= 0xFFU;
    websocket_log()->debug("Received ping: [{}]", fmt::join(bytes, ", "));
  } else if (kind == websocket::frame_type::pong) {
    websocket_log()->debug("Received pong");
  }
}

bool is_end_of_stream(const beast::error_code& ec) {
  return ec == asio::error::eof || ec == ssl::error::stream_truncated;
}

template <class Ws>
class StreamConnection final : public FeishuConnection {
  static constexpr bool kTls = std::is_same_v<Ws, TlsWs>;

 public:
  StreamConnection(WsTarget target, ConnectionOptions options, std::optional<ssl::context> tls)
      : target_(std::move(target)), options_(std::move(options)), tls_(std::move(tls)), ws_(make_ws(io_, tls_)) {}
  ~StreamConnection() override { stop(); }

  Outcome connect() {
    std::promise<Outcome> done;
    auto outcome = done.get_future();
    work_.emplace(io_.get_executor());
    asio::co_spawn(io_, connect_steps(done), asio::detached);
    thread_ = std::jthread([this] {
      io_.run();
      ran_out_.set_value();
    });
    Outcome result = outcome.get();
    if (!result) stop();
    return result;
  }

  void start_reading(FrameHandler handler, std::function<void(ConnectionEnd)> on_end) override {
    reading_ = true;  // before the loop can see a stop
    asio::co_spawn(io_, read_loop(std::move(handler), std::move(on_end)), asio::detached);
    asio::post(io_, [this] { work_.reset(); });
  }

  void stop() override {
    std::lock_guard lock(stop_mutex_);
    if (!thread_.joinable()) return;
    stop_.request_stop();
    asio::post(io_, [this] { begin_close(); });
    // The close ends every operation within the grace period; should one
    // still be parked inside the WebSocket layer after that, the loop is
    // stopped rather than leaving the stop waiting for ever.
    if (ran_out_future_.wait_for(options_.close_grace + std::chrono::seconds(2)) != std::future_status::ready) {
      websocket_log()->warn("The WebSocket did not finish closing in time; its loop is stopped");
      io_.stop();
    }
    thread_.join();
  }

 private:
  static Ws make_ws(asio::io_context& io, std::optional<ssl::context>& tls) {
    if constexpr (kTls) {
      return Ws(io, *tls);
    } else {
      return Ws(io);
    }
  }

  beast::tcp_stream& tcp_layer() { return beast::get_lowest_layer(ws_); }

  asio::awaitable<void> connect_steps(std::promise<Outcome>& done) {
    done.set_value(co_await connect_stream());
  }

  asio::awaitable<Outcome> connect_stream() {
    beast::error_code ec;
    auto step = asio::redirect_error(asio::use_awaitable, ec);
    tcp::resolver resolver(io_);
    auto endpoints = co_await resolver.async_resolve(target_.host, target_.port, step);
    if (ec) co_return std::unexpected(ec.message());
    tcp_layer().expires_after(options_.connect_timeout);
    co_await tcp_layer().async_connect(endpoints, step);
    if (ec) co_return std::unexpected(ec.message());
    if constexpr (kTls) {
      SSL_set_tlsext_host_name(ws_.next_layer().native_handle(), target_.host.c_str());
      ws_.next_layer().set_verify_callback(ssl::host_name_verification(target_.host));
      tcp_layer().expires_after(options_.handshake_timeout);
      co_await ws_.next_layer().async_handshake(ssl::stream_base::client, step);
      if (ec) co_return std::unexpected(ec.message());
    }
    // The WebSocket layer keeps its own handshake limit; nothing limits the
    // wait for a message and no ping is sent.
    tcp_layer().expires_never();
    ws_.set_option(websocket::stream_base::timeout{options_.handshake_timeout, websocket::stream_base::none(), false});
    ws_.control_callback(log_control_frame);
    co_await ws_.async_handshake(host_header(target_), target_.target, step);
    if (ec) co_return std::unexpected(ec.message());
    ws_.binary(true);
    co_return Outcome{};
  }

  asio::awaitable<void> read_loop(FrameHandler handler, std::function<void(ConnectionEnd)> on_end) {
    const auto& log = websocket_log();
    beast::flat_buffer buffer;
    beast::error_code ec;
    while (true) {
      buffer.clear();
      // A close begun by a stop reads the server's answer itself; a read
      // started after it would wait behind it for ever.
      if (stop_.stop_requested() && !ws_.is_open()) break;
      co_await ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
      // After a stop nothing is handled; reading goes on only so that the
      // close handshake can finish (or the grace period cut it short).
      if (stop_.stop_requested()) {
        if (ec) break;
        continue;
      }
      if (ec == websocket::error::closed) {
        log->info("WebSocket connection closed by server");
        break;
      }
      if (is_end_of_stream(ec)) {
        log->info("WebSocket stream ended");
        break;
      }
      if (ec) {
        log->error("WebSocket error: {}", ec.message());
        break;
      }
      if (ws_.got_text()) {
        log->warn("Received unexpected text message: {} bytes", buffer.size());
        continue;
      }
      co_await handle(handler, beast::buffers_to_string(buffer.data()));
    }
    reading_ = false;
    if (!closing_) {
      close_timer_.cancel();
      beast::error_code ignored;
      tcp_layer().socket().close(ignored);
    }
    on_end(stop_.stop_requested() ? ConnectionEnd::Stopped : ConnectionEnd::Remote);
    if (!closing_) finish();
  }

  // Nothing runs on the loop once reading and closing are over, but the
  // WebSocket layer leaves its close-handshake timer armed: the loop is not
  // kept turning for it (a stop's join would wait with it).
  void finish() { io_.stop(); }

  asio::awaitable<void> handle(FrameHandler& handler, std::string bytes) {
    auto handled = handler.handle_frame(bytes);
    bytes.clear();
    if (!handled) {
      websocket_log()->error("Error handling WebSocket message: {}", handled.error());
      co_return;
    }
    if (handled->response) {
      if (auto sent = co_await send_response_frame(*handled->response); !sent) {
        websocket_log()->error("Failed to send response: {}", sent.error());
      }
    }
    if (handled->follow_up) task_runner().spawn(std::move(handled->follow_up));
  }

  asio::awaitable<Outcome> send_response_frame(const Frame& frame) {
    std::string encoded;
    if (auto written = encode_frame(frame, encoded); !written) {
      co_return std::unexpected("Failed to encode frame: " + written.error().text());
    }
    beast::error_code ec;
    tcp_layer().expires_after(options_.write_timeout);
    co_await ws_.async_write(asio::buffer(encoded), asio::redirect_error(asio::use_awaitable, ec));
    tcp_layer().expires_never();
    if (ec) co_return std::unexpected("Failed to send: " + ec.message());
    websocket_log()->debug("Sent response frame");
    co_return Outcome{};
  }

  // On the connection's thread: a close frame, and the socket closed once
  // the server answers or the grace period is over.
  void begin_close() {
    work_.reset();
    if (!ws_.is_open()) {
      // A close already under way (ours or the server's) may still have a
      // read waiting on the socket: closing the socket ends it.
      beast::error_code ignored;
      tcp_layer().socket().close(ignored);
      return;
    }
    closing_ = true;
    ws_.async_close(websocket::close_code::normal, [this](beast::error_code) {
      closing_ = false;
      close_timer_.cancel();
      beast::error_code ignored;
      tcp_layer().socket().close(ignored);
      if (!reading_) finish();
    });
    close_timer_.expires_after(options_.close_grace);
    close_timer_.async_wait([this](beast::error_code ec) {
      if (ec) return;
      beast::error_code ignored;
      tcp_layer().socket().close(ignored);
    });
  }

  WsTarget target_;
  ConnectionOptions options_;
  asio::io_context io_;
  std::optional<ssl::context> tls_;
  Ws ws_;
  asio::steady_timer close_timer_{io_};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::stop_source stop_;
  bool reading_ = false;  // the read loop runs (set before it starts, then on the loop's thread)
  bool closing_ = false;  // a stop's close handshake is under way (the loop's thread)
  std::promise<void> ran_out_;  // set once the loop has nothing left to run
  std::future<void> ran_out_future_ = ran_out_.get_future();
  std::mutex stop_mutex_;
  std::jthread thread_;  // last: joined before the rest goes
};

std::expected<ssl::context, std::string> tls_context(const ConnectionOptions& options) {
  ssl::context context(ssl::context::tls_client);
  beast::error_code ec;
  context.set_default_verify_paths(ec);
  if (ec) return std::unexpected(ec.message());
  if (options.extra_ca_pem) {
    context.add_certificate_authority(asio::buffer(*options.extra_ca_pem), ec);
    if (ec) return std::unexpected(ec.message());
  }
  context.set_verify_mode(ssl::verify_peer);
  return context;
}

template <class Connection>
std::expected<std::unique_ptr<FeishuConnection>, std::string> connect_with(std::unique_ptr<Connection> connection) {
  if (auto connected = connection->connect(); !connected) return std::unexpected(std::move(connected).error());
  return std::unique_ptr<FeishuConnection>(std::move(connection));
}

}  // namespace

std::expected<std::unique_ptr<FeishuConnection>, std::string> FeishuConnection::open(const std::string& url,
                                                                                   const ConnectionOptions& options) {
  auto target = parse_ws_url(url, options.allow_plain);
  if (!target) return std::unexpected(std::move(target).error());
  if (!target->tls) {
    return connect_with(std::make_unique<StreamConnection<PlainWs>>(std::move(*target), options, std::nullopt));
  }
  auto context = tls_context(options);
  if (!context) return std::unexpected(std::move(context).error());
  return connect_with(std::make_unique<StreamConnection<TlsWs>>(std::move(*target), options, std::move(*context)));
}

}  // namespace vorl::app::feishu
