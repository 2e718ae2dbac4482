// The proxy's address as the profile, the probe and the engine take it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/browser/browser_host.hpp"
#include "core/config/settings_records.hpp"

namespace vorl::app::browser {

// Enabled and with a host; any other record means no proxy.
[[nodiscard]] bool is_active(const core::config::ProxySettings& proxy);

// "{scheme}://{host}:{port}": https for the type "https", socks5 for "socks5",
// http for anything else (exact, case-sensitive). Never holds the login.
[[nodiscard]] std::string proxy_server_text(std::string_view type, std::string_view host, std::uint16_t port);

// Whether `host` can stand in an address as it is: no white space, control
// bytes or the characters that would start a path, query, fragment or login.
[[nodiscard]] bool is_acceptable_proxy_host(std::string_view host);

// What the engine is given: the server text, and for a socks5 server the
// login (percent-encoded) inside it, since socks asks no questions later.
[[nodiscard]] std::string engine_proxy_uri(std::string_view server, const std::optional<ProxyLogin>& login);

}  // namespace vorl::app::browser
