// URL splitting on libcurl's parser, which knows no WebSocket schemes and is
// told to accept them.
#include "app/feishu/ws_url.hpp"

#include <memory>
#include <optional>

#include <curl/curl.h>

#include "app/feishu/reply_mask.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"

namespace vorl::app::feishu {
namespace {

constexpr std::size_t kConnectLogBytes = 50;

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part_of(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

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
  target.port = part_of(url.get(), CURLUPART_PORT).value_or(target.tls ? "443" : "80");
  target.target = part_of(url.get(), CURLUPART_PATH).value_or("/");
  if (auto query = part_of(url.get(), CURLUPART_QUERY)) target.target += "?" + *query;
  return target;
}

std::string_view url_without_query(std::string_view url) { return url.substr(0, url.find('?')); }

std::string_view connect_log_url(std::string_view url) {
  return url_without_query(url).substr(0, kConnectLogBytes);
}

std::string mask_endpoint_reply(std::string_view text) {
  return mask_reply(text, "URL", [](std::string_view value_json) {
    auto value = base::json::parse_json_value(value_json);
    if (!value || !value->is_string()) return placeholder_value(value_json);
    std::string out;
    base::json::append_json_string(out, url_without_query(value->get_ref<const std::string&>()));
    return out;
  });
}

}  // namespace vorl::app::feishu
