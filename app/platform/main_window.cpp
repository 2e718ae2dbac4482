// The main window, its web view and the navigation rules.
#include "app/platform/main_window.hpp"

#include <system_error>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/platform/app_scheme.hpp"
#include "app/platform/main_thread.hpp"
#include "app/platform/page_scripts.hpp"
#include "app/platform/window_keys.hpp"
#include "base/files.hpp"
#include "base/log.hpp"

namespace vorl::app::platform {
namespace {

// Builds the app's window around one web view and keeps that view on the app's own documents.
// create() constructs the object and build() fills it in: web context, content manager with the
// page and bridge scripts, view, widgets, and last the load of the start page. The free signal
// callbacks get the MainWindow as their user data and hand links and script messages back to it.
// Closing the window clears the widget pointers, so code that can run later tests them for null.
auto window_logger() { return base::log::get("vorl_agent_lib::platform"); }

bool is_app_uri(std::string_view uri) {
  std::string_view origin = kAppOrigin;
  return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

// Documents the page may show itself: its own files and the blank documents
// of its frames.
bool is_allowed_navigation(std::string_view uri) {
  return is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

// FALSE leaves the decision to WebKit's default handling; TRUE says it was settled here.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer self) {
  // The cast below is valid for these two kinds only; response decisions carry another type.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  // A request for a new window never takes this way out, even for an app address, so no second
  // view shows the app.
  if (!new_window && is_allowed_navigation(uri)) return FALSE;
  // Links the user follows go to the system's handler; the view stays put.
  bool followed = new_window || webkit_navigation_action_get_navigation_type(action) ==
                                    WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // A navigation that was not a clicked link, such as one started by a script, is dropped without
  // reaching the opener.
  if (followed && is_openable_url(uri)) static_cast<MainWindow*>(self)->open_external(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Null tells WebKit that no new view was made; at most the address goes to the opener.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (is_openable_url(uri)) static_cast<MainWindow*>(self)->open_external(uri);
  return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) window_logger()->debug("Page loaded: {}", webkit_web_view_get_uri(view));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer self) {
  // TRUE claims the message, and the answer may come later because the responder holds its own
  // reference to the reply.
  static_cast<MainWindow*>(self)->on_script_message(message, reply);
  return TRUE;
}

// The caller owns the returned context and must unref it.
WebKitWebContext* make_web_context(const std::filesystem::path& data_dir) {
  // The engine makes what it needs below these two with modes of its own;
  // they hold it privately. A failure shows as the engine's own when it
  // writes there.
  const std::filesystem::path cache_dir = data_dir / "cache";
  (void)base::create_private_dirs(cache_dir);
  std::error_code ignored;  // made by an earlier version with the umask's mode
  // Replaces the whole mode with 0700, so group and others lose access; a failure lands in the
  // error code instead of throwing.
  std::filesystem::permissions(data_dir, std::filesystem::perms::owner_all, ignored);
  std::string data = data_dir.string();
  std::string cache = cache_dir.string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // Done while the context is new, before build() makes a view from it and loads a page.
  register_app_scheme(context);
  return context;
}

WebKitUserContentManager* make_content_manager() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The handler exists only in the bridge's world, which only the top frame's
  // bridge script runs in; page scripts and subframes never see it.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, kBridgeWorld);
  WebKitUserScript* page = webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  // Naming the world here puts the bridge script beside its message handler, while the page script
  // above runs in the page's own world.
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, page);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(page);
  webkit_user_script_unref(bridge);
  return content;
}

}  // namespace

MainWindow::MainWindow(MainWindowOptions options) : options_(std::move(options)) {
  // With a default filled in, open_external() and the bridge can use the opener without testing
  // it.
  if (!options_.opener) options_.opener = &open_with_system;
}

// Handlers go before the widgets: otherwise gtk_widget_destroy would emit "destroy" and run
// on_window_destroyed() and on_exit from inside the destructor. The null tests cover a half-built
// window and one already closed.
MainWindow::~MainWindow() {
  if (content_ != nullptr) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
  if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
  if (pane_) pane_->detach();
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

std::expected<std::shared_ptr<MainWindow>, std::string> MainWindow::create(MainWindowOptions options) {
  if (options.dispatcher == nullptr) return std::unexpected("The main window needs a command dispatcher");
  // The deleter remembers the calling thread as the main one, so this must run there. The shared
  // pointer also has to exist before handle() can call shared_from_this().
  std::shared_ptr<MainWindow> window = owned_on_main_thread(new MainWindow(std::move(options)));
  if (auto built = window->build(); !built) return std::unexpected(built.error());
  if (window->options_.on_created) window->options_.on_created(window->handle());
  return window;
}

std::expected<void, std::string> MainWindow::build() {
  WebKitWebContext* context = make_web_context(options_.web_data_dir);
  content_ = make_content_manager();
  // The signal's detail after "::" must equal the name the handler was registered under, or no
  // message arrives.
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_message), this);
  auto* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_, nullptr));
  g_object_unref(context);  // the view keeps it
  if (view == nullptr) return std::unexpected("Failed to create the web view");
  view_ = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  reload_when_the_web_process_ends();

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_widget_set_name(GTK_WIDGET(window_), kWindowLabel);
  gtk_window_set_title(window_, kWindowTitle);
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_default_size(window_, kWindowWidth, kWindowHeight);
  overlay_ = GTK_OVERLAY(gtk_overlay_new());
  gtk_container_add(GTK_CONTAINER(overlay_), view);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(overlay_));
  pane_ = BrowserPane::create(overlay_);
  forward_window_keys(*this);
  g_signal_connect_swapped(window_, "destroy",
                           G_CALLBACK(+[](MainWindow* self) { self->on_window_destroyed(); }), this);
  // Loading starts after the handlers are connected, so the first navigation passes through
  // on_decide_policy too.
  webkit_web_view_load_uri(view_, kStartPage);
  gtk_widget_show_all(GTK_WIDGET(window_));
  return {};
}

// GTK is already tearing the widgets down, so the pointers are only cleared. The destructor then
// skips its own destroy, and flush_events() sees the null view and evaluates no script.
void MainWindow::on_window_destroyed() {
  if (pane_) pane_->detach();
  window_ = nullptr;
  overlay_ = nullptr;
  view_ = nullptr;
  if (options_.on_exit) options_.on_exit(0);
}

void MainWindow::exit(int code) {
  // Posting makes this callable from any thread, and the weak pointer turns the request into
  // nothing if the window has gone by then.
  post_to_main([weak = weak_from_this(), code] {
    if (auto self = weak.lock(); self && self->options_.on_exit) self->options_.on_exit(code);
  });
}

// A link followed in the page has no caller to answer; the opener's own
// log says when it failed.
void MainWindow::open_external(const std::string& url) { options_.opener(url, [](OpenOutcome) {}); }

// on_script_message() refuses a call when this is false, which includes a closed window and a view
// with no address yet.
bool MainWindow::shows_app_page() const {
  if (view_ == nullptr) return false;
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && is_app_uri(uri);
}

}  // namespace vorl::app::platform
