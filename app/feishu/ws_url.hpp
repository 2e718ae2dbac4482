// The long connection's URL: split into what the connection needs, and the
// forms of it that may be shown. The query carries the credential that opens
// the connection, so no log line or error text ever holds it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorl::app::feishu {

struct WsTarget {
  bool tls = true;
  std::string host;    // without brackets for an IPv6 literal
  std::string port;    // the URL's, else 443 (wss) or 80 (ws)
  std::string target;  // path and query, as the opening handshake sends them
};

// "wss" only, "ws" too when `allow_plain` (tests); a host is required.
[[nodiscard]] std::expected<WsTarget, std::string> parse_ws_url(std::string_view url, bool allow_plain);

// The URL up to its query.
[[nodiscard]] std::string_view url_without_query(std::string_view url);

// The URL as the connect line shows it: at most its first 50 bytes, never
// its query.
[[nodiscard]] std::string_view connect_log_url(std::string_view url);

// Any text with every URL in it (written "scheme://", or with the slashes
// escaped as JSON may write them) cut before its query; a URL ends at white
// space, a quote or an angle bracket.
[[nodiscard]] std::string without_url_queries(std::string_view text);

// An endpoint reply with the value of every "URL" member shown without its
// query, and every other URL in it too (the reply's data may be the URL
// itself, a list, or anything else).
[[nodiscard]] std::string mask_endpoint_reply(std::string_view text);

}  // namespace vorl::app::feishu
