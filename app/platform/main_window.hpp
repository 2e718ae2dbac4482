// The window "main": a frameless GTK window holding the front-end's web view,
// the bridge that carries page calls to the dispatcher and events back, and
// the navigation rules that keep the view on the app's own page.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/platform/browser_pane.hpp"
#include "app/platform/web_process_end.hpp"
#include "app/platform/opener.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkOverlay GtkOverlay;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace vorl::app::platform {

inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kWindowTitle = "DazeRuvuv";
inline constexpr int kWindowWidth = 800;
inline constexpr int kWindowHeight = 600;

inline constexpr const char* kForeignCaller = "Calls are accepted only from the app's own page";

struct MainWindowOptions {
  // Must outlive the window and every call it dispatched.
  const commands::Dispatcher* dispatcher = nullptr;
  // The view's persistent website data (local storage).
  std::filesystem::path web_data_dir;
  // Main thread, once the window exists: the setup hook.
  std::function<void(AppHandle)> on_created;
  // Main thread: the window closed or an exit was asked for; end the loop.
  std::function<void(int code)> on_exit;
  // Links leaving the app; the system's handler when empty.
  ExternalOpener opener;
};

// Created and used on the main thread only; the AppHost members are the
// exceptions, safe from any thread.
class MainWindow : public AppHost, public std::enable_shared_from_this<MainWindow> {
 public:
  // Creates and shows the window and starts loading the front-end.
  static std::expected<std::shared_ptr<MainWindow>, std::string> create(MainWindowOptions options);
  ~MainWindow() override;

  void emit(std::string event, nlohmann::json payload) override;
  void emit_text(std::string event, std::string payload) override;
  void emit_handled(std::string event, nlohmann::json payload, std::function<void()> handled) override;
  void exit(int code) override;
  std::future<DialogAnswer> choose_open_file() override;
  std::future<DialogAnswer> choose_save_path(std::string preset) override;
  std::shared_ptr<browser::BrowserHost> browser_host() override { return pane_; }

  [[nodiscard]] GtkWindow* window() const { return window_; }
  [[nodiscard]] WebKitWebView* view() const { return view_; }
  [[nodiscard]] GtkOverlay* overlay() const { return overlay_; }
  [[nodiscard]] const std::shared_ptr<BrowserPane>& browser_pane() const { return pane_; }
  [[nodiscard]] AppHandle handle() { return AppHandle(shared_from_this()); }

  // Signal handlers (main thread).
  void on_script_message(JSCValue* message, WebKitScriptMessageReply* reply);
  void on_window_destroyed();
  void open_external(const std::string& url);

 private:
  explicit MainWindow(MainWindowOptions options);
  std::expected<void, std::string> build();
  void reload_when_the_web_process_ends();

  void queue_event(std::string event, std::string payload);
  void flush_events();
  void deliver_handled(const std::string& batch, std::vector<std::function<void()>> handled);
  bool shows_app_page() const;
  void handle_call(std::string name, nlohmann::json args, commands::Responder responder);
  commands::Responder responder_for(JSCValue* message, WebKitScriptMessageReply* reply);

  MainWindowOptions options_;
  ReloadGuard reloads_;  // of the page's web process
  GtkWindow* window_ = nullptr;
  // The front-end's view fills it; the browser panel's view lies above.
  GtkOverlay* overlay_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Set once while the window is built, before any worker can reach it.
  std::shared_ptr<BrowserPane> pane_;
  WebKitUserContentManager* content_ = nullptr;
  // Each event as its compact JSON text, {"event":...,"payload":...}.
  std::vector<std::string> pending_events_;
  // Senders told once the page has finished with the batch of their events.
  std::vector<std::function<void()>> pending_handled_;
  bool flush_scheduled_ = false;
};

}  // namespace vorl::app::platform
