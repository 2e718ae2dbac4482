// Where the panel's view stands and how large it is, from the window's
// measures and the front-end's layout. Pure functions; logical pixels.
#pragma once

#include <optional>
#include <string>

namespace vorl::app::browser {

struct LogicalPoint {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPoint&) const = default;
};

struct ViewSize {
  int width = 1;
  int height = 1;
  bool operator==(const ViewSize&) const = default;
};

struct PhysicalSize {
  double width = 0;
  double height = 0;
};

struct WindowSize {
  double width = 0;
  double height = 0;
};

// Until the first creation stores the visible place.
inline constexpr LogicalPoint kInitialPosition{0, 112};
// Below the front-end's header and tab bar.
inline constexpr LogicalPoint kVisiblePlace{0, 128};
// Hidden views stand here: still laid out and running, just not on screen.
inline constexpr LogicalPoint kOffScreen{-10000, -10000};
// The front-end's elements panel beside the view at creation.
inline constexpr double kElementsPanelWidth = 288;
inline constexpr double kCreationBottomMargin = 24;

// Every size lies within this, every coordinate within ±kMaxCoordinate; a
// narrow window's negative width would otherwise become a huge size.
inline constexpr int kMaxSize = 16384;
inline constexpr int kMaxCoordinate = 100000;

[[nodiscard]] WindowSize logical_window_size(PhysicalSize physical, double scale_factor);
// (width − 288) by (height − 128 − 24).
[[nodiscard]] ViewSize creation_size(WindowSize window);
// (left − elements) by the given height, else the window's height − 128.
[[nodiscard]] ViewSize synced_size(double left_panel_width, double elements_panel_width,
                                   std::optional<double> webview_height, WindowSize window);
// Rounded and brought within the limits; NaN counts as the smallest value.
[[nodiscard]] ViewSize clamp_size(double width, double height);
[[nodiscard]] int clamp_coordinate(double value);

// "LogicalSize { width: 1000.0, height: 700.0 }", the form creation logs.
[[nodiscard]] std::string debug_form(WindowSize size);

}  // namespace vorl::app::browser
