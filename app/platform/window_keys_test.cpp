// Which keys pressed in the browser panel's page are the window's.
#include "app/platform/window_keys.hpp"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorl::app::platform {
namespace {

// Checks window_key against a table of key presses with written-out answers. A row passes a
// KeyPress and the answer-running flag in, and expects either a WindowKey or no value, which
// leaves the key to the panel's page. No window or keymap is involved, so the rows give the digit
// by hand where the program would get it from digit_of.
struct WindowKeyCase {
  const char* name;
  KeyPress press;
  // Only Esc depends on this; rows such as Ctrl+6 and Enter set it to true and their outcome must
  // not change.
  bool answer_running;
  std::optional<WindowKey> expected;
};

constexpr unsigned kCtrl = GDK_CONTROL_MASK;
constexpr unsigned kShift = GDK_SHIFT_MASK;

// Leaves shift false, so Shift+F6 is spelled out in its own row.
WindowKey ctrl(const char* key, const char* code) { return WindowKey{key, code, true, false}; }

TEST(WindowKeys, TheWindowsShortcutsAreTakenAndEveryOtherKeyIsThePages) {
  const WindowKey escape{"Escape", "Escape", false, false};
  // A row without a third KeyPress value has digit 0: Ctrl+numpad 4 therefore skips the digit
  // branch and matches no letter. Ctrl+Shift+1 has digit 1 but is turned down earlier, because the
  // held modifiers are not exactly Ctrl.
  const WindowKeyCase cases[] = {
      {"Ctrl+K", {GDK_KEY_k, kCtrl}, false, ctrl("k", "KeyK")},
      {"Ctrl+K with Caps Lock", {GDK_KEY_K, kCtrl | GDK_LOCK_MASK}, false, ctrl("k", "KeyK")},
      {"Ctrl+N with Num Lock", {GDK_KEY_n, kCtrl | GDK_MOD2_MASK}, false, ctrl("n", "KeyN")},
      {"Ctrl+B", {GDK_KEY_b, kCtrl}, false, ctrl("b", "KeyB")},
      {"Ctrl+,", {GDK_KEY_comma, kCtrl}, false, ctrl(",", "Comma")},
      {"Ctrl+1", {GDK_KEY_1, kCtrl, 1}, false, ctrl("1", "Digit1")},
      {"Ctrl+6", {GDK_KEY_6, kCtrl, 6}, true, ctrl("6", "Digit6")},
      {"Ctrl+4 where the key types an apostrophe", {GDK_KEY_apostrophe, kCtrl, 4}, false, ctrl("4", "Digit4")},
      {"F6", {GDK_KEY_F6, 0}, false, WindowKey{"F6", "F6", false, false}},
      {"Shift+F6", {GDK_KEY_F6, kShift}, false, WindowKey{"F6", "F6", false, true}},
      {"Esc while an answer runs", {GDK_KEY_Escape, 0}, true, escape},
      // The page's own keys.
      {"Esc with no answer running", {GDK_KEY_Escape, 0}, false, std::nullopt},
      {"Shift+Esc while an answer runs", {GDK_KEY_Escape, kShift}, true, std::nullopt},
      {"k", {GDK_KEY_k, 0}, true, std::nullopt},
      {"Shift+K", {GDK_KEY_K, kShift}, false, std::nullopt},
      {"Ctrl+Shift+K", {GDK_KEY_K, kCtrl | kShift}, false, std::nullopt},
      {"Ctrl+Alt+K", {GDK_KEY_k, kCtrl | GDK_MOD1_MASK}, false, std::nullopt},
      {"Ctrl+Super+4", {GDK_KEY_4, kCtrl | GDK_SUPER_MASK, 4}, false, std::nullopt},
      {"Ctrl+7", {GDK_KEY_7, kCtrl, 7}, false, std::nullopt},
      {"Ctrl+Shift+1", {GDK_KEY_exclam, kCtrl | kShift, 1}, false, std::nullopt},
      {"4", {GDK_KEY_4, 0, 4}, false, std::nullopt},
      {"Ctrl+numpad 4", {GDK_KEY_KP_4, kCtrl}, false, std::nullopt},
      {"Ctrl+A", {GDK_KEY_a, kCtrl}, false, std::nullopt},
      {"Ctrl+C", {GDK_KEY_c, kCtrl}, true, std::nullopt},
      {"Ctrl+F6", {GDK_KEY_F6, kCtrl}, false, std::nullopt},
      {"Enter", {GDK_KEY_Return, 0}, true, std::nullopt},
      {"Down", {GDK_KEY_Down, 0}, true, std::nullopt},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the name tells which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(window_key(c.press, c.answer_running), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vorl::app::platform
