// The proxy probe.
#include "app/browser/proxy_probe.hpp"

#include <chrono>

#include "app/browser/browser_log.hpp"
#include "app/browser/proxy_address.hpp"
#include "base/http/client.hpp"
#include "base/http/status.hpp"
#include "base/locked.hpp"

namespace vorl::app::browser {
namespace {

base::Locked<std::string>& probe_url_override() {
  static base::Locked<std::string> url;
  return url;
}

std::string probe_url() {
  std::string url = *probe_url_override().lock();
  return url.empty() ? std::string(kProxyProbeUrl) : url;
}

}  // namespace

void set_proxy_probe_url(std::string url) { *probe_url_override().lock() = std::move(url); }

void probe_proxy(const core::config::ProxySettings& proxy) {
  auto log = browser_logger();
  std::string server = proxy_server_text(proxy.proxy_type, proxy.host, proxy.port);
  log->info("Testing proxy: {}", server);
  if (!is_acceptable_proxy_host(proxy.host)) return;
  auto client = base::http::Client::create({.connect_timeout = std::chrono::seconds(10),
                                            .total_timeout = std::chrono::seconds(10),
                                            .proxy = server});
  if (!client) {
    log->error("Failed to build proxy client: {}", client.error().text());
    return;
  }
  auto response = client->send(base::http::Request::get(probe_url()));
  if (!response) {
    log->error("Proxy test failed: {}", response.error().text());
    return;
  }
  log->info("Proxy test successful: status {}", base::http::status_with_reason(response->status()));
}

}  // namespace vorl::app::browser
