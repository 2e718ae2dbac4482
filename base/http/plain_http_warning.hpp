// The warning for model keys sent in clear: plain http to a host that is not
// this machine is logged once per base URL.
#pragma once

#include <string_view>

namespace vorl::base::http {

// True for an http:// URL whose host is not loopback (localhost, 127.0.0.0/8, ::1).
[[nodiscard]] bool is_plain_http_off_loopback(std::string_view url);

// Call before sending a key to `base_url`. Logs a warning the first time a given
// base URL qualifies and returns whether this call logged it. Thread-safe.
bool warn_if_plain_http(std::string_view base_url);

}  // namespace vorl::base::http
