// The window's shortcuts while the browser panel's page has the keyboard.
// That view takes every key it is given, so the front-end's page would never
// see Ctrl+K or Ctrl+1 again once the user clicked into it. The window looks
// at each key before the view does and hands its own shortcuts to the page as
// a "window_key" event; every other key goes on to the panel's page.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vorl::app::platform {

class MainWindow;

inline constexpr const char* kWindowKeyEvent = "window_key";

// A shortcut as the page's own key handlers read it: the DOM's `key` and
// `code` names and the two modifiers they look at.
struct WindowKey {
  std::string key;
  std::string code;
  bool ctrl = false;
  bool shift = false;
  bool operator==(const WindowKey&) const = default;
};

// A key press as GDK reports it.
struct KeyPress {
  unsigned keyval = 0;
  unsigned modifiers = 0;  // GdkModifierType bits; lock keys count for nothing
  int digit = 0;           // 1 to 9 for a key of the digit row, whatever the layout makes it type; else 0
};

// The window's shortcut `press` is, or none (the key is the panel page's).
// Esc is the window's only while an answer is running, to stop it.
[[nodiscard]] std::optional<WindowKey> window_key(const KeyPress& press, bool answer_running);

// {key, code, ctrl, shift}: the event's payload.
[[nodiscard]] nlohmann::json window_key_payload(const WindowKey& key);

// Main thread, once the window is built: from now on the window's shortcuts
// pressed in the browser panel's page reach the front-end's page.
void forward_window_keys(MainWindow& window);

}  // namespace vorl::app::platform
