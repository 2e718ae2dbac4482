// Making the panel's view: off-screen, sized from the window, on the welcome
// page, with the profile's proxy. Shared by browser_init, the proxy commands
// and the browser tool.
#pragma once

#include <expected>
#include <string>

#include "app/app_handle.hpp"

namespace vorl::app::browser {

inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";

// Succeeds at once when a view exists. Otherwise waits 100 ms for the window
// to settle, measures it, probes a configured proxy, records the visible
// place and hides the view, and stores the new view. Blocking; runs on a
// worker. Errors: "Main window not found", "Failed to get scale factor: {}",
// "Failed to get window size: {}", "Failed to create webview: {}".
[[nodiscard]] std::expected<void, std::string> create_browser_webview(const AppHandle& app);

}  // namespace vorl::app::browser
