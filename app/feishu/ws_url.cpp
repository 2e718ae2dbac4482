// URL splitting on libcurl's parser, which knows no WebSocket schemes and is
// told to accept them.
#include "app/feishu/ws_url.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include <curl/curl.h>

#include "app/feishu/reply_mask.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"

namespace vorl::app::feishu {
namespace {

constexpr std::size_t kConnectLogBytes = 50;

// Lets the unique_ptr in parse_ws_url() free the libcurl handle on every return path.
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// libcurl allocates the text, so it is copied and released with curl_free(). A part the URL lacks
// gives nullopt, which lets callers supply defaults.
std::optional<std::string> part_of(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

// Where the URL whose scheme separator ends before `at` ends: at white
// space, a quote (escaped or not) or an angle bracket.
std::size_t url_end(std::string_view text, std::size_t at) {
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '<' || c == '>') break;
    // A backslash ends the URL only before a quote; in "\/" it belongs to an escaped slash and the
    // scan goes on.
    if (c == '\\' && text.substr(at + 1, 1) == "\"") break;
  }
  return at;
}

// The next scheme separator at or after `from`, as written or as JSON may
// escape it; npos when none. `length` gets its length.
std::size_t next_separator(std::string_view text, std::size_t from, std::size_t& length) {
  const std::size_t plain = text.find("://", from);
  const std::size_t escaped = text.find(":\\/\\/", from);
  // npos is the largest value, so a form that is absent loses both this comparison and the min
  // below. The lengths are those of the escaped and the plain separator.
  length = escaped < plain ? 5 : 3;
  return std::min(plain, escaped);
}

// libcurl keeps the brackets of an IPv6 literal: "[::1]" becomes "::1", other hosts pass
// unchanged.
std::string unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::string(host);
}

}  // namespace

std::expected<WsTarget, std::string> parse_ws_url(std::string_view text, bool allow_plain) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::unexpected(std::string("out of memory"));
  const CURLUcode set = curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (set != CURLUE_OK) return std::unexpected(std::string("invalid URL: ") + curl_url_strerror(set));
  const std::string scheme = part_of(url.get(), CURLUPART_SCHEME).value_or("");
  if (scheme != "wss" && !(scheme == "ws" && allow_plain)) {
    return std::unexpected("unsupported URL scheme: " + scheme);
  }
  auto host = part_of(url.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::unexpected(std::string("URL has no host"));
  WsTarget target;
  target.tls = scheme == "wss";
  target.host = unbracketed(*host);
  // libcurl reports no port unless the URL names one, so the scheme's default is filled in here.
  target.port = part_of(url.get(), CURLUPART_PORT).value_or(target.tls ? "443" : "80");
  target.target = part_of(url.get(), CURLUPART_PATH).value_or("/");
  if (auto query = part_of(url.get(), CURLUPART_QUERY)) target.target += "?" + *query;
  return target;
}

// Without a question mark find() gives npos and substr() returns the whole URL. The result points
// into the caller's text.
std::string_view url_without_query(std::string_view url) { return url.substr(0, url.find('?')); }

std::string_view connect_log_url(std::string_view url) {
  return url_without_query(url).substr(0, kConnectLogBytes);
}

std::string without_url_queries(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  std::size_t length = 0;
  // `done` marks how far the input has been dealt with; each search resumes there, and text
  // between URLs is copied along with the next one.
  for (std::size_t at = next_separator(text, 0, length); at != std::string_view::npos;
       at = next_separator(text, done, length)) {
    const std::size_t end = url_end(text, at + length);
    const std::size_t query = text.substr(0, end).find('?', at);
    out.append(text.substr(done, std::min(query, end) - done));
    done = end;
  }
  out.append(text.substr(done));
  return out;
}

std::string mask_endpoint_reply(std::string_view text) {
  return without_url_queries(mask_reply(text, "URL", [](std::string_view value_json) {
    auto value = base::json::parse_json_value(value_json);
    if (!value || !value->is_string()) return placeholder_value(value_json);
    std::string out;
    base::json::append_json_string(out, url_without_query(value->get_ref<const std::string&>()));
    return out;
  }));
}

}  // namespace vorl::app::feishu
