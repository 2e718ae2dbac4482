// The browser panel's view: its profile, its navigation rules, its proxy
// login, its placement in the overlay, and the handle workers call it by.
#include "app/platform/browser_pane.hpp"

#include <atomic>
#include <future>
#include <optional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "app/browser/result_sink.hpp"
#include "app/platform/main_thread.hpp"
#include "app/platform/web_process_end.hpp"
#include "base/files.hpp"
#include "base/log.hpp"

namespace vorl::app::platform {

struct BrowserPane::Current {
  std::uint64_t id = 0;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  GdkRectangle rect{0, 0, 1, 1};
  // The data: address the program itself loaded (the welcome page); pages
  // may not open any other.
  std::string own_data_url;
  // The engine's own choice, which web pages get.
  WebKitHardwareAccelerationPolicy web_pages_policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  std::optional<browser::ProxyLogin> login;
  std::shared_ptr<std::atomic<bool>> load_pending = std::make_shared<std::atomic<bool>>(false);
  // From a load() until its start: the end of the load it replaces (which
  // fails as cancelled, then finishes) does not end it.
  bool awaiting_start = false;
  ReloadGuard reloads;  // of its web process
};

namespace {

using Outcome = std::expected<void, std::string>;
using Current = BrowserPane::Current;

constexpr const char* kViewClosed = "the web view is closed";
constexpr const char* kViewExists = "a view labelled browser already exists";

auto logger() { return base::log::get("vorl_agent_lib::platform::browser"); }

bool is_web_address(std::string_view uri) {
  // g_uri_peek_scheme answers an interned, lower-case name.
  const char* scheme = g_uri_peek_scheme(std::string(uri).c_str());
  std::string_view name = scheme ? scheme : "";
  return name == "http" || name == "https" || name == "about";
}

bool may_show(const Current& current, std::string_view uri) {
  return is_web_address(uri) || (!current.own_data_url.empty() && uri == current.own_data_url);
}

// The program's own page (the welcome page) is drawn without accelerated
// compositing: where the GL is a software one (a display without a graphics
// card), the engine's GPU painting of it made the view's web process about
// 95 MiB (PSS) larger than the CPU's drawing, which looks the same.
// Web pages get the engine's own choice back.
void start_load(Current& current, const std::string& url) {
  const bool own_page = url.starts_with("data:");
  if (own_page) current.own_data_url = url;
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(current.view),
      own_page ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER : current.web_pages_policy);
  webkit_web_view_load_uri(current.view, url.c_str());
  // After the call: it announces the new address before the load has begun.
  current.load_pending->store(true);
  current.awaiting_start = true;
}

// A refused load never starts, so nothing else would end it.
void settle_refused_load(Current& current) {
  current.awaiting_start = false;
  current.load_pending->store(false);
}

std::string request_uri(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri ? uri : "";
}

// The address as a log line may show it: a query or fragment can carry a
// page's secrets.
std::string_view address_without_query(std::string_view uri) { return uri.substr(0, uri.find_first_of("?#")); }

void log_refused_download(std::string_view uri) {
  logger()->info("Download refused: {}", address_without_query(uri));
}

// The panel reads and drives pages; it saves nothing. Every download its
// context starts, whatever started it, is cancelled before it has a file.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  log_refused_download(uri ? uri : "");
  webkit_download_cancel(download);
}

// Windows a page would open become navigations of the view itself.
GtkWidget* on_pane_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto& current = *static_cast<Current*>(data);
  std::string uri = request_uri(action);
  if (is_web_address(uri)) start_load(current, uri);
  return nullptr;
}

gboolean on_pane_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& current = *static_cast<Current*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    std::string uri = request_uri(webkit_navigation_policy_decision_get_navigation_action(navigation));
    if (is_web_address(uri)) start_load(current, uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Schemes no web page needs (the program's own, files) are refused before
  // the load starts; documents may still build data: and blob: frames.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    std::string uri = request_uri(webkit_navigation_policy_decision_get_navigation_action(navigation));
    if (is_web_address(uri) || uri.starts_with("data:") || uri.starts_with("blob:")) return FALSE;
    logger()->warn("Refused a navigation of the browser panel to a page that is not a web page");
    settle_refused_load(current);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Only the response says whether a load is the top document's. A response
  // the view cannot show (an attachment, an unknown type) would otherwise
  // become a download; the page that asked for it stays.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const bool top = webkit_response_policy_decision_is_main_frame_main_resource(response);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      log_refused_download(uri ? uri : "");
      if (top) settle_refused_load(current);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (!top) return FALSE;
    if (uri != nullptr && may_show(current, uri)) return FALSE;
    logger()->warn("Refused to show a document that is not a web page in the browser panel");
    settle_refused_load(current);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void on_pane_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& current = *static_cast<Current*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    current.awaiting_start = false;
    current.load_pending->store(true);
  }
  if (event == WEBKIT_LOAD_FINISHED && !current.awaiting_start) current.load_pending->store(false);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  auto& current = *static_cast<Current*>(data);
  if (!current.awaiting_start) current.load_pending->store(false);
  return FALSE;
}

// A new address while nothing loads is a change within the document. The
// page's address field follows every new address (a link, a redirect, a
// step in history, the agent's open); the program's own pages show none.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto& current = *static_cast<Current*>(data);
  if (!webkit_web_view_is_loading(view) && !current.awaiting_start) current.load_pending->store(false);
  const char* shown = webkit_web_view_get_uri(view);
  const std::string uri = shown != nullptr && is_web_address(shown) ? shown : "";
  if (auto app = get_app_handle()) app->emit(browser::kBrowserUrlChanged, {{"url", uri}});
}

// The page went with its web process (a crash, the memory limit, a kill);
// the view loads its address again, its history kept. A GET: the answer to
// a form's POST is never posted again unasked. Until the new load starts,
// the page counts as loading. A page that ends its process at each load
// gets a notice that links to it instead.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& current = *static_cast<Current*>(data);
  const char* shown = webkit_web_view_get_uri(view);
  const std::string uri = shown != nullptr && may_show(current, shown) ? shown : "";
  if (uri.empty()) {
    logger()->warn("The browser panel's web process {}; it showed no page to load again", web_process_end_reason(reason));
    return;
  }
  if (!current.reloads.may_reload(ReloadGuard::Clock::now())) {
    logger()->error("The browser panel's web process {} again; its page is not loaded again",
                    web_process_end_reason(reason));
    webkit_web_view_load_alternate_html(view, reload_stopped_notice(uri).c_str(), uri.c_str(), nullptr);
    return;
  }
  logger()->warn("The browser panel's web process {}; loading its page again", web_process_end_reason(reason));
  start_load(current, uri);
}

// The proxy's first question gets the stored login; a refused login, and
// every other question, is cancelled: a hidden view can show no dialog.
gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  auto& current = *static_cast<Current*>(data);
  if (current.login && webkit_authentication_request_is_for_proxy(request) &&
      !webkit_authentication_request_is_retry(request)) {
    WebKitCredential* credential = webkit_credential_new(current.login->username.c_str(),
                                                         current.login->password.c_str(),
                                                         WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(request, credential);
    webkit_credential_free(credential);
    return TRUE;
  }
  webkit_authentication_request_cancel(request);
  return TRUE;
}

gboolean on_page_result(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    browser::deliver_page_result(text ? text : "");
    g_free(text);
  }
  JSCValue* none = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, none);
  g_object_unref(none);
  return TRUE;
}

gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer pane) {
  const Current* current = static_cast<const BrowserPane*>(pane)->current();
  if (current == nullptr || GTK_WIDGET(current->view) != widget) return FALSE;
  *allocation = current->rect;
  return TRUE;
}

// One context for every view of the process while the profile folder stays
// the same, so cookies, cache and network state carry over to re-created views.
WebKitWebContext* profile_context(const std::filesystem::path& data_dir) {
  static std::filesystem::path context_dir;
  static WebKitWebContext* context = nullptr;
  if (context != nullptr && context_dir == data_dir) return context;
  if (context != nullptr) g_object_unref(context);  // views still using it keep their own reference
  for (const auto& dir : {data_dir, data_dir / "cache"}) {
    if (auto made = base::create_private_dirs(dir); !made) logger()->warn("{}", made.error().message);
  }
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                      (data_dir / "cache").c_str(), nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               (data_dir / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  context_dir = data_dir;
  return context;
}

void apply_proxy(WebKitWebContext* context, const std::optional<std::string>& proxy_uri) {
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
  if (!proxy_uri) {
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);
    return;
  }
  const char* direct[] = {"localhost", "127.0.0.1", "::1", nullptr};
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy_uri->c_str(), direct);
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

WebKitUserContentManager* make_content(const std::vector<browser::UserScript>& scripts) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, browser::kResultHandler,
                                                                         browser::kPageWorld);
  for (const auto& script : scripts) {
    WebKitUserScript* user_script =
        script.world == browser::ScriptWorld::Isolated
            ? webkit_user_script_new_for_world(script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, browser::kPageWorld,
                                               nullptr, nullptr)
            : webkit_user_script_new(script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }
  return content;
}

WebKitSettings* make_settings(const std::string& user_agent) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_user_agent(settings, user_agent.c_str());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  return settings;
}

void connect_view(Current& current) {
  g_signal_connect(current.view, "create", G_CALLBACK(on_pane_create), &current);
  g_signal_connect(current.view, "decide-policy", G_CALLBACK(on_pane_decide_policy), &current);
  g_signal_connect(current.view, "load-changed", G_CALLBACK(on_pane_load_changed), &current);
  g_signal_connect(current.view, "load-failed", G_CALLBACK(on_load_failed), &current);
  g_signal_connect(current.view, "notify::uri", G_CALLBACK(on_uri_changed), &current);
  g_signal_connect(current.view, "authenticate", G_CALLBACK(on_authenticate), &current);
  g_signal_connect(current.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &current);
  std::string signal = std::string("script-message-with-reply-received::") + browser::kResultHandler;
  g_signal_connect(current.content, signal.c_str(), G_CALLBACK(on_page_result), &current);
}

using ValueAnswer = std::expected<browser::ScriptValue, std::string>;
using ValuePromise = std::promise<browser::ScriptValue>;

browser::ScriptValue script_value_of(JSCValue* value) {
  if (jsc_value_is_undefined(value)) return {"undefined", std::nullopt};
  char* text = jsc_value_to_json(value, 0);
  browser::ScriptValue answer{text ? text : "undefined", std::nullopt};
  g_free(text);
  return answer;
}

void on_value(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ValuePromise> answer(static_cast<ValuePromise*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    answer->set_value({"undefined", std::string(error ? error->message : "no value")});
    if (error) g_error_free(error);
    return;
  }
  answer->set_value(script_value_of(value));
  g_object_unref(value);
}

const char* world_name(browser::ScriptWorld world) {
  return world == browser::ScriptWorld::Isolated ? browser::kPageWorld : nullptr;
}

// Focuses the page's first element Tab reaches (the last when `backwards`),
// unless an element of it already has the focus.
std::string initial_focus_script(bool backwards) {
  return std::string(R"((() => {
  if (document.activeElement && document.activeElement !== document.body) return;
  const reachable = [...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]')].filter((e) =>
    !e.disabled && e.tabIndex >= 0 && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden');
  const target = reachable[)") + (backwards ? "reachable.length - 1" : "0") + R"(];
  if (target) target.focus(); else window.focus();
})())";
}

// The handle workers hold. It names its view by id, so it stays harmless
// after the view is closed or the window is gone.
class PaneView final : public browser::BrowserView {
 public:
  PaneView(std::weak_ptr<BrowserPane> pane, std::uint64_t id, std::shared_ptr<std::atomic<bool>> load_pending)
      : pane_(std::move(pane)), id_(id), load_pending_(std::move(load_pending)) {}

  Outcome move(int x, int y) override {
    return act([x, y](Current& current) {
      current.rect.x = x;
      current.rect.y = y;
      gtk_widget_queue_resize(GTK_WIDGET(current.view));
      return Outcome();
    });
  }
  Outcome resize(int width, int height) override {
    return act([width, height](Current& current) {
      current.rect.width = width;
      current.rect.height = height;
      gtk_widget_queue_resize(GTK_WIDGET(current.view));
      return Outcome();
    });
  }
  Outcome load(const std::string& url) override {
    return act([url](Current& current) {
      start_load(current, url);
      return Outcome();
    });
  }
  Outcome evaluate(const std::string& script, browser::ScriptWorld world) override {
    return act([script, world](Current& current) {
      webkit_web_view_evaluate_javascript(current.view, script.c_str(), static_cast<gssize>(script.size()),
                                          world_name(world), nullptr, nullptr, nullptr, nullptr);
      return Outcome();
    });
  }
  ValueAnswer evaluate_value(const std::string& script, browser::ScriptWorld world,
                             std::chrono::milliseconds limit) override {
    // The promise goes with the callback, which always runs (a closed view
    // cancels it), so a caller that gave up leaves nothing dangling.
    auto* answer = new ValuePromise();
    auto value = answer->get_future();
    auto started = act([script, world, answer](Current& current) {
      webkit_web_view_evaluate_javascript(current.view, script.c_str(), static_cast<gssize>(script.size()),
                                          world_name(world), nullptr, nullptr, on_value, answer);
      return Outcome();
    });
    if (!started) {
      delete answer;  // the action did not run, so no callback owns it
      return std::unexpected(started.error());
    }
    if (value.wait_for(limit) != std::future_status::ready) {
      return browser::ScriptValue{"undefined", std::string("the page gave no value in time")};
    }
    return value.get();
  }
  Outcome close() override {
    auto pane = pane_.lock();
    if (!pane) return std::unexpected(std::string(kMainWindowNotFound));
    return pane->close_view(id_);
  }
  bool load_pending() const override { return load_pending_->load(); }
  // As Tab moving into it would: the page's first (or last) element that
  // Tab reaches takes the keys. The engine moves no focus inside the page
  // for a widget that takes the focus, so the panel's own world does.
  Outcome focus(bool backwards) override {
    return act([backwards](Current& current) {
      gtk_widget_grab_focus(GTK_WIDGET(current.view));
      const std::string script = initial_focus_script(backwards);
      webkit_web_view_evaluate_javascript(current.view, script.c_str(), static_cast<gssize>(script.size()),
                                          world_name(browser::ScriptWorld::Isolated), nullptr, nullptr, nullptr,
                                          nullptr);
      return Outcome();
    });
  }

 private:
  Outcome act(BrowserPane::ViewAction action) {
    auto pane = pane_.lock();
    if (!pane) return std::unexpected(std::string(kMainWindowNotFound));
    return pane->act_on_view(id_, std::move(action));
  }

  std::weak_ptr<BrowserPane> pane_;
  const std::uint64_t id_;
  std::shared_ptr<std::atomic<bool>> load_pending_;
};

}  // namespace

BrowserPane::BrowserPane(GtkOverlay* overlay) : overlay_(overlay), main_thread_(std::this_thread::get_id()) {}

BrowserPane::~BrowserPane() = default;  // detach() did the window's part

std::shared_ptr<BrowserPane> BrowserPane::create(GtkOverlay* overlay) {
  std::shared_ptr<BrowserPane> pane = owned_on_main_thread(new BrowserPane(overlay));
  g_signal_connect(overlay, "get-child-position", G_CALLBACK(on_child_position), pane.get());
  return pane;
}

template <typename T>
T BrowserPane::on_main(std::function<T()> work, T if_dropped) {
  if (std::this_thread::get_id() == main_thread_) return work();
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  post_to_main([answer, work = std::move(work)] { answer->set_value(work()); });
  try {
    return future.get();
  } catch (const std::future_error&) {  // the loop ended and dropped the work
    return if_dropped;
  }
}

std::expected<double, std::string> BrowserPane::scale_factor() {
  using Answer = std::expected<double, std::string>;
  auto self = shared_from_this();
  return on_main<Answer>(
      [self]() -> Answer {
        if (self->overlay_ == nullptr) return std::unexpected(std::string(kMainWindowNotFound));
        return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(self->overlay_)));
      },
      std::unexpected(std::string(kMainWindowNotFound)));
}

std::expected<browser::PhysicalSize, std::string> BrowserPane::inner_size() {
  using Answer = std::expected<browser::PhysicalSize, std::string>;
  auto self = shared_from_this();
  return on_main<Answer>(
      [self]() -> Answer {
        if (self->overlay_ == nullptr) return std::unexpected(std::string(kMainWindowNotFound));
        auto* widget = GTK_WIDGET(self->overlay_);
        double scale = gtk_widget_get_scale_factor(widget);
        return browser::PhysicalSize{gtk_widget_get_allocated_width(widget) * scale,
                                     gtk_widget_get_allocated_height(widget) * scale};
      },
      std::unexpected(std::string(kMainWindowNotFound)));
}

std::expected<std::shared_ptr<browser::BrowserView>, std::string> BrowserPane::create_view(
    const browser::ViewDescription& description) {
  using Answer = std::expected<std::shared_ptr<browser::BrowserView>, std::string>;
  auto self = shared_from_this();
  return on_main<Answer>([self, &description] { return self->add_view(description); },
                         std::unexpected(std::string(kMainWindowNotFound)));
}

std::expected<std::shared_ptr<browser::BrowserView>, std::string> BrowserPane::add_view(
    const browser::ViewDescription& description) {
  if (overlay_ == nullptr) return std::unexpected(std::string(kMainWindowNotFound));
  if (current_) return std::unexpected(std::string(kViewExists));
  WebKitWebContext* context = profile_context(description.data_dir);
  apply_proxy(context, description.proxy_uri);

  auto current = std::make_unique<Current>();
  current->id = next_id_++;
  current->content = make_content(description.scripts);
  WebKitSettings* settings = make_settings(description.user_agent);
  current->web_pages_policy = webkit_settings_get_hardware_acceleration_policy(settings);
  current->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                               current->content, "settings", settings, nullptr));
  g_object_unref(settings);
  gtk_widget_set_name(GTK_WIDGET(current->view), browser::kViewLabel);
  current->rect = {description.x, description.y, description.width, description.height};
  current->login = description.proxy_login;
  connect_view(*current);

  current_ = std::move(current);
  gtk_overlay_add_overlay(overlay_, GTK_WIDGET(current_->view));
  gtk_widget_show(GTK_WIDGET(current_->view));
  start_load(*current_, description.first_url);
  return std::make_shared<PaneView>(weak_from_this(), current_->id, current_->load_pending);
}

std::expected<void, std::string> BrowserPane::act_on_view(std::uint64_t id, ViewAction action) {
  auto self = shared_from_this();
  return on_main<Outcome>(
      [self, id, action = std::move(action)]() -> Outcome {
        if (self->overlay_ == nullptr) return std::unexpected(std::string(kMainWindowNotFound));
        if (!self->current_ || self->current_->id != id) return std::unexpected(std::string(kViewClosed));
        return action(*self->current_);
      },
      std::unexpected(std::string(kMainWindowNotFound)));
}

std::expected<void, std::string> BrowserPane::close_view(std::uint64_t id) {
  auto self = shared_from_this();
  return on_main<Outcome>(
      [self, id]() -> Outcome {
        if (self->overlay_ == nullptr) return std::unexpected(std::string(kMainWindowNotFound));
        if (!self->current_ || self->current_->id != id) return std::unexpected(std::string(kViewClosed));
        self->destroy_current();
        return {};
      },
      std::unexpected(std::string(kMainWindowNotFound)));
}

void BrowserPane::destroy_current() {
  if (!current_) return;
  Current& current = *current_;
  current.load_pending->store(false);
  g_signal_handlers_disconnect_by_data(current.view, &current);
  g_signal_handlers_disconnect_by_data(current.content, &current);
  gtk_widget_destroy(GTK_WIDGET(current.view));
  g_object_unref(current.content);
  current_.reset();
}

void BrowserPane::detach() {
  if (overlay_ == nullptr) return;
  destroy_current();
  g_signal_handlers_disconnect_by_data(overlay_, this);
  overlay_ = nullptr;
}

WebKitWebView* BrowserPane::view_widget() const { return current_ ? current_->view : nullptr; }

}  // namespace vorl::app::platform
