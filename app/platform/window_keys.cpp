// The window's shortcuts taken from the browser panel's view and handed to
// the front-end's page.
#include "app/platform/window_keys.hpp"

#include <array>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app_state.hpp"
#include "app/platform/main_window.hpp"

namespace vorl::app::platform {
namespace {

constexpr unsigned kShift = GDK_SHIFT_MASK;
constexpr unsigned kCtrl = GDK_CONTROL_MASK;
// Alt, Super and the like: with any of them a key is never the window's.
constexpr unsigned kOthers = GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK;

// The page's Ctrl+letter shortcuts: new session, find a session, the work
// pane, the settings.
struct CtrlKey {
  unsigned keyval;
  std::string_view key;
  std::string_view code;
};
constexpr std::array<CtrlKey, 4> kCtrlKeys = {{
    {GDK_KEY_n, "n", "KeyN"},
    {GDK_KEY_k, "k", "KeyK"},
    {GDK_KEY_b, "b", "KeyB"},
    {GDK_KEY_comma, ",", "Comma"},
}};
constexpr int kWorkTabs = 6;

// The digit `keycode` types in `group` at any level (Shift gives the digits
// on some layouts), or 0.
int digit_of(guint16 keycode, gint group) {
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint count = 0;
  int digit = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  if (gdk_keymap_get_entries_for_keycode(keymap, keycode, &keys, &keyvals, &count)) {
    for (gint i = 0; i < count && digit == 0; ++i) {
      if (keys[i].group == group && keyvals[i] >= GDK_KEY_1 && keyvals[i] <= GDK_KEY_9) {
        digit = static_cast<int>(keyvals[i] - GDK_KEY_0);
      }
    }
    g_free(keys);
    g_free(keyvals);
  }
  return digit;
}

// The main thread never waits for a lock a worker holds: while the run's
// record is being changed, a run is taken as going, and the page's own Esc
// decides (a stop with no run does nothing).
bool answer_running() {
  auto record = app_state().run->try_lock();
  return !record || chat::status_of(**record).is_streaming;
}

bool is_in(GtkWidget* widget, GtkWidget* container) {
  return widget != nullptr && (widget == container || gtk_widget_is_ancestor(widget, container));
}

gboolean on_window_key_press(GtkWidget* toplevel, GdkEventKey* event, gpointer data) {
  auto& window = *static_cast<MainWindow*>(data);
  WebKitWebView* panel = window.browser_pane() ? window.browser_pane()->view_widget() : nullptr;
  if (panel == nullptr || !is_in(gtk_window_get_focus(GTK_WINDOW(toplevel)), GTK_WIDGET(panel))) return FALSE;
  const KeyPress press{event->keyval, event->state, digit_of(event->hardware_keycode, event->group)};
  const std::optional<WindowKey> key = window_key(press, answer_running());
  if (!key) return FALSE;
  // What the shortcut does (a dialog, another tab) takes the keys after it;
  // a stop leaves the user in the page where they were.
  if (key->key != "Escape" && window.view() != nullptr) gtk_widget_grab_focus(GTK_WIDGET(window.view()));
  window.emit(kWindowKeyEvent, window_key_payload(*key));
  return TRUE;
}

}  // namespace

std::optional<WindowKey> window_key(const KeyPress& press, bool answer_running) {
  const unsigned held = press.modifiers & (kShift | kCtrl | kOthers);
  const bool shift = (held & kShift) != 0;
  if ((held & kOthers) != 0) return std::nullopt;
  if (press.keyval == GDK_KEY_F6 && (held & kCtrl) == 0) return WindowKey{"F6", "F6", false, shift};
  if (press.keyval == GDK_KEY_Escape && held == 0 && answer_running) return WindowKey{"Escape", "Escape"};
  if (held != kCtrl) return std::nullopt;
  if (press.digit >= 1 && press.digit <= kWorkTabs) {
    const std::string digit = std::to_string(press.digit);
    return WindowKey{digit, "Digit" + digit, true, false};
  }
  const unsigned lower = gdk_keyval_to_lower(press.keyval);
  for (const CtrlKey& shortcut : kCtrlKeys) {
    if (lower == shortcut.keyval) return WindowKey{std::string(shortcut.key), std::string(shortcut.code), true, false};
  }
  return std::nullopt;
}

nlohmann::json window_key_payload(const WindowKey& key) {
  return {{"key", key.key}, {"code", key.code}, {"ctrl", key.ctrl}, {"shift", key.shift}};
}

void forward_window_keys(MainWindow& window) {
  g_signal_connect(window.window(), "key-press-event", G_CALLBACK(on_window_key_press), &window);
}

}  // namespace vorl::app::platform
