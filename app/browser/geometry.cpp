// The panel's geometry.
#include "app/browser/geometry.hpp"

#include <cmath>

#include <fmt/format.h>

namespace vorl::app::browser {
namespace {

int clamp_to(double value, int low, int high) {
  // NaN has to be caught first, since both comparisons are false for it. Cutting to the limits
  // before rounding also keeps huge values away from the conversion to int.
  if (std::isnan(value) || value <= low) return low;
  if (value >= high) return high;
  return static_cast<int>(std::lround(value));
}

// A whole number keeps its ".0", as a floating-point record field prints.
std::string float_text(double value) {
  if (std::isfinite(value) && value == std::trunc(value)) return fmt::format("{:.1f}", value);
  return fmt::format("{}", value);
}

}  // namespace

WindowSize logical_window_size(PhysicalSize physical, double scale_factor) {
  return {physical.width / scale_factor, physical.height / scale_factor};
}

// A window of 1000 by 700 gives 712 by 548. A window 200 wide gives -88, which becomes 1.
ViewSize creation_size(WindowSize window) {
  return clamp_size(window.width - kElementsPanelWidth,
                    window.height - kVisiblePlace.y - kCreationBottomMargin);
}

// A height from the front-end is used as it is. Without one, a 700 high window gives 572, with no
// bottom margin taken off.
ViewSize synced_size(double left_panel_width, double elements_panel_width,
                     std::optional<double> webview_height, WindowSize window) {
  return clamp_size(left_panel_width - elements_panel_width,
                    webview_height.value_or(window.height - kVisiblePlace.y));
}

ViewSize clamp_size(double width, double height) {
  return {clamp_to(width, 1, kMaxSize), clamp_to(height, 1, kMaxSize)};
}

int clamp_coordinate(double value) {
  // clamp_to alone would turn NaN into -100000 and put the view far off screen.
  if (std::isnan(value)) return 0;
  return clamp_to(value, -kMaxCoordinate, kMaxCoordinate);
}

std::string debug_form(WindowSize size) {
  return fmt::format("LogicalSize {{ width: {}, height: {} }}", float_text(size.width), float_text(size.height));
}

}  // namespace vorl::app::browser
