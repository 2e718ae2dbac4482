// The placement operations. A field is held only for its copy or store,
// never across a call into the view.
#include "app/browser/placement.hpp"

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/browser/browser_host.hpp"
#include "app/browser/browser_log.hpp"
#include "app/browser/command_answer.hpp"
#include "app/browser/geometry.hpp"
#include "app/commands/args.hpp"

namespace vorl::app::browser {
namespace {

using commands::CommandInput;
using commands::CommandResult;
using Outcome = std::expected<void, std::string>;

// Moves, sizes and focuses the panel's view, and keeps two facts about it in the app state: its
// recorded place and whether it counts as visible. The operations get the view from current_view,
// whose shared pointer keeps it alive for the whole call even if the field is changed meanwhile.
// sync_browser_position writes the place and show_browser_view reads it; showing and hiding write
// the flag, and the sync reads it to decide whether to move the view. The command functions at the
// end read their arguments and turn the outcome into a command result.
std::expected<std::shared_ptr<BrowserView>, std::string> current_view() {
  std::shared_ptr<BrowserView> view = *app_state().browser_webview->lock();
  if (!view) return std::unexpected(std::string(kBrowserNotInitialized));
  return view;
}

// `failure` is the start of the error text, colon and space included, so every caller keeps its
// own wording in front of the view's message.
Outcome move_to(BrowserView& view, LogicalPoint point, std::string_view failure) {
  auto moved = view.move(clamp_coordinate(point.x), clamp_coordinate(point.y));
  if (!moved) return std::unexpected(fmt::format("{}{}", failure, moved.error()));
  return {};
}

// Takes the size as given, unlike move_to, which clamps: callers pass one that clamp_size or
// synced_size has produced.
Outcome resize_to(BrowserView& view, ViewSize size) {
  auto resized = view.resize(size.width, size.height);
  if (!resized) return std::unexpected("Failed to set size: " + resized.error());
  return {};
}

}  // namespace

Outcome show_browser_view() {
  auto view = current_view();
  if (!view) return std::unexpected(view.error());
  // One copy serves both the move and the log line, so the log names the place used even if a sync
  // records another meanwhile.
  LogicalPoint place = *app_state().browser_position->lock();
  if (auto moved = move_to(**view, place, "Failed to show browser: "); !moved) return moved;
  *app_state().browser_visible->lock() = true;
  browser_logger()->info("Browser webview shown at ({}, {})", place.x, place.y);
  return {};
}

Outcome hide_browser_view() {
  auto view = current_view();
  if (!view) return std::unexpected(view.error());
  // The recorded place is left alone, which is how a later show finds its way back from
  // off-screen.
  if (auto moved = move_to(**view, kOffScreen, "Failed to hide browser: "); !moved) return moved;
  *app_state().browser_visible->lock() = false;
  browser_logger()->debug("Browser webview hidden (moved off-screen)");
  return {};
}

Outcome set_browser_bounds(const commands::BrowserBounds& bounds) {
  auto view = current_view();
  if (!view) return std::unexpected(view.error());
  if (auto moved = move_to(**view, {double(bounds.x), double(bounds.y)}, "Failed to set position: "); !moved) {
    return moved;
  }
  // The move has already happened by now; if the resize fails, the view stays at its new place
  // with its old size.
  if (auto resized = resize_to(**view, clamp_size(bounds.width, bounds.height)); !resized) return resized;
  // Doubled braces print as single ones in fmt, giving "BrowserBounds { x: 0, … }".
  browser_logger()->debug("Browser bounds set to: BrowserBounds {{ x: {}, y: {}, width: {}, height: {} }}",
                          bounds.x, bounds.y, bounds.width, bounds.height);
  return {};
}

Outcome sync_browser_position(const AppHandle& app, const PanelLayout& layout) {
  auto view = current_view();
  if (!view) return std::unexpected(view.error());
  auto host = app.browser_host();
  if (!host) return std::unexpected(std::string(kMainWindowNotFound));
  // The window is queried before anything is stored or moved, so a failure here or in inner_size
  // leaves the recorded place and the view as they were.
  auto scale = host->scale_factor();
  if (!scale) return std::unexpected("Failed to get scale factor: " + scale.error());
  auto inner = host->inner_size();
  if (!inner) return std::unexpected("Failed to get window size: " + inner.error());
  WindowSize window = logical_window_size(*inner, *scale);
  ViewSize size = synced_size(layout.left_panel_width, layout.elements_panel_width, layout.webview_height, window);
  browser_logger()->info(
      "Browser webview size: {}x{} (left_panel={}, elements_panel={}, height={}, window_height={}, webview_y={})",
      size.width, size.height, layout.left_panel_width, layout.elements_panel_width, size.height, window.height,
      kVisiblePlace.y);
  *app_state().browser_position->lock() = kVisiblePlace;
  // A hidden view must not be moved, or it would appear on screen; the place recorded just above
  // waits for the next show.
  bool visible = *app_state().browser_visible->lock();
  if (visible) {
    if (auto moved = move_to(**view, kVisiblePlace, "Failed to set position: "); !moved) return moved;
  }
  // Done for a hidden view as well, because showing it only moves it and would otherwise bring
  // back an outdated size.
  return resize_to(**view, size);
}

CommandResult browser_show_command(const CommandInput&) { return null_or_error(show_browser_view()); }

CommandResult browser_hide_command(const CommandInput&) { return null_or_error(hide_browser_view()); }

CommandResult browser_focus_command(const CommandInput& in) {
  // Read before the view is looked up, so a bad argument is reported even when there is no view.
  auto backwards = commands::read_flag(in, "backwards");
  if (!backwards) return std::unexpected(backwards.error());
  auto view = current_view();
  if (!view) return std::unexpected(view.error());
  return null_or_error((*view)->focus(*backwards));
}

CommandResult browser_set_bounds_command(const CommandInput& in) {
  auto bounds = commands::read_arg<commands::BrowserBounds>(in, "bounds", &commands::read_browser_bounds_from_value);
  if (!bounds) return std::unexpected(bounds.error());
  return null_or_error(set_browser_bounds(*bounds));
}

CommandResult browser_sync_position_command(const CommandInput& in) {
  auto left = commands::read_number(in, "leftPanelWidth");
  if (!left) return std::unexpected(left.error());
  auto elements = commands::read_number(in, "elementsPanelWidth");
  if (!elements) return std::unexpected(elements.error());
  // An expected around an optional: the check below catches only a failed read, and the optional
  // itself goes into the layout unchanged.
  auto height = commands::read_optional_number(in, "webviewHeight");
  if (!height) return std::unexpected(height.error());
  return null_or_error(sync_browser_position(in.app, {*left, *elements, *height}));
}

}  // namespace vorl::app::browser
