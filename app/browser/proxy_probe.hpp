// The check a new view makes of a configured proxy: one request through it,
// whose outcome only goes to the log; the view is made either way.
#pragma once

#include <string>

#include "core/config/settings_records.hpp"

namespace vorl::app::browser {

// An HTTPS page that answers quickly.
inline constexpr const char* kProxyProbeUrl = "https://www.bing.com/";

// Sends one GET of the probe page through the proxy, within 10 s, and logs
// whether any answer came. A host that cannot stand in an address is not
// tried. Blocking: call it off the window's thread.
void probe_proxy(const core::config::ProxySettings& proxy);

// Points the probe at another page (tests use a plain-http page behind a
// loopback proxy); empty restores kProxyProbeUrl.
void set_proxy_probe_url(std::string url);

}  // namespace vorl::app::browser
