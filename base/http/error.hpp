// Errors of the HTTP transport. Transport errors keep libcurl's own text so that
// callers can embed it in their texts ("HTTP error: {}").
#pragma once

#include <string>

namespace vorl::base::http {

enum class ErrorKind {
  InvalidRequest,  // refused before anything was sent (a bad header, URL or scheme)
  Setup,           // a client or transfer could not be set up
  Transport,       // connecting, TLS, sending or reading failed, the body included
  Timeout,         // the connect or the total time limit ran out
  Cancelled,       // the caller's cancellation token fired
};

struct Error {
  ErrorKind kind = ErrorKind::Transport;
  std::string message;

  [[nodiscard]] const std::string& text() const { return message; }
};

}  // namespace vorl::base::http
