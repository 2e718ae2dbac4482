// The two scripts the front-end view injects at document start into its top
// frame: the page's `window.__vorl` and the bridge that alone can post to the
// message handler, which lives in a script world of its own.
#pragma once

namespace vorl::app::platform {

inline constexpr const char* kAppScheme = "vorl";
inline constexpr const char* kAppOrigin = "vorl://app";
inline constexpr const char* kStartPage = "vorl://app/index.html";
inline constexpr const char* kHandlerName = "vorl";
inline constexpr const char* kBridgeWorld = "vorl-bridge";

// Runs in the page's own world: `window.__vorl` with invoke, listen and the
// window, dialog, clipboard and opener calls.
extern const char* const kPageScript;

// Runs in the bridge world: relays calls to the handler and events to the page.
extern const char* const kBridgeScript;

}  // namespace vorl::app::platform
