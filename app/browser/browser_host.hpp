// What the browser panel needs of the window: its measures, and one child web
// view labelled "browser" that can be moved, sized, navigated, given scripts
// and closed. The window implements it; tests use a fake.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/geometry.hpp"

namespace vorl::app::browser {

inline constexpr const char* kViewLabel = "browser";
// The script world of the panel's own scripts: the page's scripts share the
// DOM with it but not its globals, and only it sees the result handler.
inline constexpr const char* kPageWorld = "vorl-browser";
// The one message handler of the panel, registered in kPageWorld.
inline constexpr const char* kResultHandler = "vorlBrowser";

enum class ScriptWorld { Page, Isolated };

// A script run at the start of every top-level document (never in frames).
struct UserScript {
  std::string source;
  ScriptWorld world = ScriptWorld::Isolated;
};

// The proxy's login, answered when the proxy asks for one. Never logged.
struct ProxyLogin {
  std::string username;
  std::string password;
};

// Everything a new view is made from. Positions and sizes are logical pixels
// of the window's client area, already within the limits of geometry.hpp.
struct ViewDescription {
  std::string first_url = {};
  std::vector<UserScript> scripts = {};
  std::string user_agent = {};
  std::filesystem::path data_dir = {};
  // The proxy address for the engine (a socks5 login inside it); none: the
  // system's own proxy settings.
  std::optional<std::string> proxy_uri = {};
  std::optional<ProxyLogin> proxy_login = {};
  int x = 0;
  int y = 0;
  int width = 1;
  int height = 1;
};

// What a script evaluated for its value gave: the completion value as JSON
// text ("undefined" when it has none or none JSON can hold), or the message
// of the exception it threw.
struct ScriptValue {
  std::string json;
  std::optional<std::string> exception;
  bool operator==(const ScriptValue&) const = default;
};

// A handle to one view; copies of the shared pointer name the same view.
// Thread-safe; every call is carried over to the window's thread and waits
// for its answer there, so never call it on that thread's behalf while
// holding a lock it could need. Errors are the view's own texts; a closed
// view refuses everything.
class BrowserView {
 public:
  virtual ~BrowserView() = default;

  [[nodiscard]] virtual std::expected<void, std::string> move(int x, int y) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> resize(int width, int height) = 0;
  // Starts navigating; does not wait for the page.
  [[nodiscard]] virtual std::expected<void, std::string> load(const std::string& url) = 0;
  // Hands the script to the page; nothing comes back from it.
  [[nodiscard]] virtual std::expected<void, std::string> evaluate(const std::string& script,
                                                                  ScriptWorld world) = 0;
  // Runs the script and waits up to `limit` for its value; a page busy for
  // longer answers as if the script had thrown. Fails only when the view
  // refuses the script. Never call it on the window's thread.
  [[nodiscard]] virtual std::expected<ScriptValue, std::string> evaluate_value(const std::string& script,
                                                                             ScriptWorld world,
                                                                             std::chrono::milliseconds limit) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> close() = 0;
  // True from a load() or the start of a main-frame load until that load has
  // finished or failed, or the address changed within the document.
  [[nodiscard]] virtual bool load_pending() const = 0;
  // Gives the view the keyboard at its page's first focusable element, or
  // its last when `backwards`. A view that cannot take it refuses.
  [[nodiscard]] virtual std::expected<void, std::string> focus(bool backwards) {
    (void)backwards;
    return std::unexpected(std::string("the view cannot take the keyboard"));
  }
};

// The event that tells the page the view's new address: {"url"}, empty for
// a page that is not on the web (the welcome page).
inline constexpr const char* kBrowserUrlChanged = "browser_url_changed";

// The window's side. Thread-safe like BrowserView.
class BrowserHost {
 public:
  virtual ~BrowserHost() = default;

  [[nodiscard]] virtual std::expected<double, std::string> scale_factor() = 0;
  // The client area in physical pixels.
  [[nodiscard]] virtual std::expected<PhysicalSize, std::string> inner_size() = 0;
  // At most one view exists at a time; a second one is refused.
  [[nodiscard]] virtual std::expected<std::shared_ptr<BrowserView>, std::string> create_view(
      const ViewDescription& description) = 0;
};

}  // namespace vorl::app::browser
