// HTTP clients. A client holds the connections and TLS sessions that its requests
// share and reuse; copies are handles to the same client, usable from any thread.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "base/cancel.hpp"
#include "base/http/error.hpp"
#include "base/http/request.hpp"
#include "base/http/response.hpp"

namespace vorl::base::http {

struct ClientSettings {
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  // Covers the whole request, from connecting until the body has been read.
  std::chrono::milliseconds total_timeout = std::chrono::seconds(900);
  // Used when given ("http://host:port"); otherwise libcurl reads the proxy
  // environment variables (http_proxy, https_proxy, no_proxy).
  std::optional<std::string> proxy;
};

// Only http and https are spoken, redirects are returned to the caller and never
// followed, TLS peers are verified against the system's CA bundle.
class Client {
 public:
  // The error reads "Failed to create HTTP client: {reason}".
  [[nodiscard]] static std::expected<Client, Error> create(const ClientSettings& settings = {});

  // Sends the request and waits for the response head. Headers are checked
  // first: an unsendable header refuses the request before any connection.
  // The token also ends the waits for the head and for every body read.
  [[nodiscard]] std::expected<Response, Error> send(const Request& request,
                                                    const CancelToken& token) const;
  // The variant without cancellation: only the client's time limits end waits.
  [[nodiscard]] std::expected<Response, Error> send(const Request& request) const;

 private:
  struct Impl;
  explicit Client(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  [[nodiscard]] std::expected<Response, Error> send_with(const Request& request,
                                                         std::optional<CancelToken> token) const;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vorl::base::http
