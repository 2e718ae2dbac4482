// The plain-http check on libcurl's URL parser, and the once-per-URL memory.
#include "base/http/plain_http_warning.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include <arpa/inet.h>
#include <curl/curl.h>

#include "base/log.hpp"

namespace vorl::base::http {
namespace {

// Decides whether a URL would carry traffic unencrypted to another machine, and logs a warning
// about it. plain_http_target reduces a URL to this host and port, or to nothing if it is not
// plain http; is_loopback_host then rules out the local machine. The warning path also remembers
// which URLs it has reported, under a mutex, so that repeated calls stay quiet.
struct HttpTarget {
  std::string host;
  std::string port;
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
  // The text belongs to libcurl's allocator, so it is copied and then released with curl_free.
  std::string value(text);
  curl_free(text);
  return value;
}

// Host and port of a plain-http URL; nothing for any other URL.
std::optional<HttpTarget> plain_http_target(std::string_view text) {
  CURLU* url = curl_url();
  std::optional<HttpTarget> target;
  if (curl_url_set(url, CURLUPART_URL, std::string(text).c_str(), 0) == CURLUE_OK &&
      url_part(url, CURLUPART_SCHEME) == "http") {
    if (auto host = url_part(url, CURLUPART_HOST))
      target = HttpTarget{*host, url_part(url, CURLUPART_PORT).value_or("")};
  }
  curl_url_cleanup(url);
  return target;
}

bool is_loopback_host(std::string host) {
  for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // A trailing dot marks a fully qualified name, so "localhost." is treated like "localhost".
  if (host.ends_with(".")) host.pop_back();
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  // The dot in ".localhost" keeps a name like "notlocalhost" from matching. The IPv6 address has
  // brackets because libcurl returns the host that way.
  return host == "localhost" || host.ends_with(".localhost") || host == "[::1]";
}

}  // namespace

bool is_plain_http_off_loopback(std::string_view url) {
  auto target = plain_http_target(url);
  return target && !is_loopback_host(target->host);
}

// Returns true just when this call logged the warning; a repeat of the same URL gives false.
bool warn_if_plain_http(std::string_view base_url) {
  auto target = plain_http_target(base_url);
  if (!target || is_loopback_host(target->host)) return false;
  static std::mutex mutex;
  static std::unordered_set<std::string> warned;
  {
    std::lock_guard lock(mutex);
    // The exact string is the key, so the same host with another path is warned about separately.
    // The lock is released before logging.
    if (!warned.emplace(base_url).second) return false;
  }
  // Host and port only: a URL's path or query may itself hold a key.
  std::string where = target->port.empty() ? target->host : target->host + ":" + target->port;
  log::get("vorl_ai_base::http")
      ->warn("An API key is sent over plain http to {}, where the network can read it; "
             "use https for hosts other than this machine",
             where);
  return true;
}

}  // namespace vorl::base::http
