// One long connection to the platform: a WebSocket over TLS (or, for tests,
// plain TCP) on an io_context run by the connection's own thread. Opening
// completes the handshakes; reading starts only when asked, so the caller can
// install what the handler needs first. Messages are handled one at a time;
// each response is written before the next read.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/feishu/frame_handler.hpp"

namespace vorl::app::feishu {

struct ConnectionOptions {
  bool allow_plain = false;                  // ws:// besides wss://
  std::optional<std::string> extra_ca_pem{};  // trusted beside the system's CAs
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
  std::chrono::milliseconds handshake_timeout = std::chrono::seconds(10);  // TLS, then WebSocket
  std::chrono::milliseconds write_timeout = std::chrono::seconds(10);      // each response
  std::chrono::milliseconds close_grace = std::chrono::seconds(2);         // a stop's wait for the close
};

// How reading ended: the server or the network ended it, or stop() did.
enum class ConnectionEnd { Remote, Stopped };

class FeishuConnection {
 public:
  virtual ~FeishuConnection() = default;

  // Connects, completes the TLS and WebSocket handshakes and returns; the
  // error is the client's text (never the URL's query).
  [[nodiscard]] static std::expected<std::unique_ptr<FeishuConnection>, std::string> open(
      const std::string& url, const ConnectionOptions& options);

  // Starts the read loop on the connection's thread. `on_end` runs there once
  // reading is over and the socket is closed. At most once.
  virtual void start_reading(FrameHandler handler, std::function<void(ConnectionEnd)> on_end) = 0;

  // Sends a close and closes the socket once the server answers or the grace
  // period is over; nothing read afterwards is handled. Returns once the
  // thread has ended (and with it `on_end`). Idempotent; any thread but the
  // connection's own.
  virtual void stop() = 0;
};

}  // namespace vorl::app::feishu
