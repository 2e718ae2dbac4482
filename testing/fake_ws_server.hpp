// A scripted WebSocket server on 127.0.0.1 for tests, plain or over TLS with
// a certificate from a CA made in memory. The test sends binary, text, ping
// and close messages, ends the stream or drops the connection on the newest
// connection; the server records what clients send (binary messages, texts,
// pongs, closes) and the handshake targets. Runs on its own thread; every
// method is thread-safe; the destructor stops at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorl::testing {

// A CA and a leaf certificate for `host_name` (a DNS name) that it signed,
// all as PEM.
struct TestCertificates {
  std::string ca_pem;
  std::string leaf_pem;
  std::string leaf_key_pem;
};
[[nodiscard]] TestCertificates make_test_certificates(std::string_view host_name);

struct FakeWsOptions {
  bool tls = false;
  std::string certificate_name = "localhost";  // the leaf's DNS name
};

class FakeWsServer {
 public:
  explicit FakeWsServer(FakeWsOptions options = {});
  ~FakeWsServer();
  FakeWsServer(const FakeWsServer&) = delete;
  FakeWsServer& operator=(const FakeWsServer&) = delete;

  [[nodiscard]] std::uint16_t port() const;
  // "ws://127.0.0.1:<port>" or "wss://localhost:<port>", then `path`.
  [[nodiscard]] std::string url(std::string_view path = "/ws") const;
  // The CA that signed the server's certificate (TLS only).
  [[nodiscard]] const std::string& ca_pem() const;

  // Each acts on the newest connection that is still open and returns once
  // the bytes are written; false when there is none (after a wait of
  // `timeout`) or the write failed.
  bool send_binary(std::string bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool send_text(std::string text, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool send_ping(std::string payload, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool send_close(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Ends the stream without a close message (TCP shutdown), or drops the
  // connection at once (reset).
  bool send_eof(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool drop(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // What clients sent, over every connection, in arrival order.
  [[nodiscard]] std::vector<std::string> binaries() const;
  [[nodiscard]] std::vector<std::string> texts() const;
  [[nodiscard]] std::vector<std::string> pongs() const;  // their payloads
  [[nodiscard]] std::size_t closes() const;               // close messages received
  [[nodiscard]] std::vector<std::string> targets() const; // handshake request targets
  [[nodiscard]] std::size_t connections_accepted() const; // TCP connections, handshake or not
  [[nodiscard]] std::size_t open_connections() const;     // completed handshake, not ended yet

  bool wait_for_binaries(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  bool wait_for_pongs(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  bool wait_for_closes(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  bool wait_for_open_connections(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorl::testing
