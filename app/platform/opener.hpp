// Opening links with the system's handler. Only web and mail links leave the
// program this way; anything else is refused.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace vorl::app::platform {

// Whether the system took the URL: nothing, or why it could not open it.
using OpenOutcome = std::expected<void, std::string>;
// Told once, on the main thread, when the launch has ended either way.
using OpenDone = std::function<void(OpenOutcome)>;

// Hands a URL to the system; main thread.
using ExternalOpener = std::function<void(const std::string& url, OpenDone done)>;

// True for http, https and mailto URLs (scheme compared without case).
[[nodiscard]] bool is_openable_url(std::string_view url);

// The default opener: the desktop's handler for the URL's scheme. A failed
// launch is logged as well as told.
void open_with_system(const std::string& url, OpenDone done);

}  // namespace vorl::app::platform
