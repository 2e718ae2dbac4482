// Building proxy addresses.
#include "app/browser/proxy_address.hpp"

#include <fmt/format.h>

namespace vorl::app::browser {
namespace {

constexpr std::string_view kSocks5 = "socks5://";

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string percent_encoded(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

bool is_active(const core::config::ProxySettings& proxy) { return proxy.enabled && !proxy.host.empty(); }

std::string proxy_server_text(std::string_view type, std::string_view host, std::uint16_t port) {
  std::string_view scheme = type == "https" ? "https" : type == "socks5" ? "socks5" : "http";
  return fmt::format("{}://{}:{}", scheme, host, port);
}

bool is_acceptable_proxy_host(std::string_view host) {
  if (host.empty()) return false;
  for (unsigned char c : host) {
    if (c <= 0x20 || c == 0x7F) return false;
    if (c == '/' || c == '\\' || c == '?' || c == '#' || c == '@') return false;
  }
  return true;
}

std::string engine_proxy_uri(std::string_view server, const std::optional<ProxyLogin>& login) {
  if (!login || !server.starts_with(kSocks5)) return std::string(server);
  std::string userinfo = percent_encoded(login->username);
  if (!login->password.empty()) userinfo += ":" + percent_encoded(login->password);
  return fmt::format("{}{}@{}", kSocks5, userinfo, server.substr(kSocks5.size()));
}

}  // namespace vorl::app::browser
