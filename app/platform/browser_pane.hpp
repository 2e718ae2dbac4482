// The window's browser panel: at most one WebKitWebView labelled "browser",
// an overlay child of the window placed at the rectangle asked for (hidden
// views stand far off-screen, still laid out and running), in a profile of
// its own whose pages reach nothing but the panel's result handler.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/browser/browser_host.hpp"

typedef struct _GtkOverlay GtkOverlay;
typedef struct _WebKitWebView WebKitWebView;

namespace vorl::app::platform {

// The host's and the views' calls may come from any thread; each is carried
// over to the main thread and waits there for its answer (on the main thread
// itself it runs at once). The main thread never waits on a caller.
class BrowserPane final : public browser::BrowserHost, public std::enable_shared_from_this<BrowserPane> {
 public:
  // The main thread's state of the one view.
  struct Current;
  using ViewAction = std::function<std::expected<void, std::string>(Current&)>;

  // Main thread. `overlay` holds the front-end's view as its main child.
  [[nodiscard]] static std::shared_ptr<BrowserPane> create(GtkOverlay* overlay);
  ~BrowserPane() override;

  std::expected<double, std::string> scale_factor() override;
  std::expected<browser::PhysicalSize, std::string> inner_size() override;
  std::expected<std::shared_ptr<browser::BrowserView>, std::string> create_view(
      const browser::ViewDescription& description) override;

  // Runs `action` on the view `id` names, on the main thread; refused once
  // that view is closed or the window is gone.
  std::expected<void, std::string> act_on_view(std::uint64_t id, ViewAction action);
  std::expected<void, std::string> close_view(std::uint64_t id);

  // Main thread, before the overlay goes: the view goes with it, and every
  // later call answers "Main window not found".
  void detach();

  // Main thread: the current view, or null; its widget, for tests.
  [[nodiscard]] const Current* current() const { return current_.get(); }
  [[nodiscard]] WebKitWebView* view_widget() const;

 private:
  explicit BrowserPane(GtkOverlay* overlay);
  template <typename T>
  T on_main(std::function<T()> work, T if_dropped);
  std::expected<std::shared_ptr<browser::BrowserView>, std::string> add_view(
      const browser::ViewDescription& description);
  void destroy_current();

  GtkOverlay* overlay_;
  std::unique_ptr<Current> current_;
  std::uint64_t next_id_ = 1;
  const std::thread::id main_thread_;
};

}  // namespace vorl::app::platform
