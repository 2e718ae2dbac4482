// Moving and sizing the panel's view: shown at its recorded place, hidden far
// off-screen (still laid out and running), fitted to the front-end's panel,
// or put at an explicit rectangle.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/commands/arg_records.hpp"
#include "app/commands/command.hpp"

namespace vorl::app::browser {

inline constexpr const char* kBrowserNotInitialized = "Browser not initialized";

// Moves the view to the recorded place and marks it visible; its size stays.
// Errors: "Browser not initialized", "Failed to show browser: {}" (the
// visibility then stays as it was). The body of browser_show; the browser
// tool calls it too.
[[nodiscard]] std::expected<void, std::string> show_browser_view();

// Moves the view off-screen and marks it hidden.
[[nodiscard]] std::expected<void, std::string> hide_browser_view();

// Puts the view at `bounds` without touching the recorded place or the
// visibility.
[[nodiscard]] std::expected<void, std::string> set_browser_bounds(const commands::BrowserBounds& bounds);

// The front-end's layout after a resize or a split change: records the
// visible place, moves the view there when visible, and sizes it either way.
struct PanelLayout {
  double left_panel_width = 0;
  double elements_panel_width = 0;
  std::optional<double> webview_height;
};
[[nodiscard]] std::expected<void, std::string> sync_browser_position(const AppHandle& app,
                                                                     const PanelLayout& layout);

[[nodiscard]] commands::CommandResult browser_show_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_hide_command(const commands::CommandInput& in);
// "backwards": gives the view the keyboard, at its page's first focusable
// element or its last: Tab, Shift+Tab and F6 from the window's page reach it.
[[nodiscard]] commands::CommandResult browser_focus_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_set_bounds_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_sync_position_command(const commands::CommandInput& in);

}  // namespace vorl::app::browser
