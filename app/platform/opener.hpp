// Opening links with the system's handler. Only web and mail links leave the
// program this way; anything else is refused.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vorl::app::platform {

// Hands a URL to the system; main thread.
using ExternalOpener = std::function<void(const std::string& url)>;

// True for http, https and mailto URLs (scheme compared without case).
[[nodiscard]] bool is_openable_url(std::string_view url);

// The default opener: the desktop's handler for the URL's scheme.
void open_with_system(const std::string& url);

}  // namespace vorl::app::platform
