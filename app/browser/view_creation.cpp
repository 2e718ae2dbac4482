// Creating the panel's view. Each field is held only for its copy or store.
#include "app/browser/view_creation.hpp"

#include <chrono>
#include <thread>

#include "app/app_state.hpp"
#include "app/browser/browser_host.hpp"
#include "app/browser/browser_log.hpp"
#include "app/browser/page_results.hpp"
#include "app/browser/page_script.hpp"
#include "app/browser/preferences_file.hpp"
#include "app/browser/proxy_address.hpp"
#include "app/browser/proxy_probe.hpp"
#include "app/browser/welcome_page.hpp"
#include "app/platform/web_data_dir.hpp"

namespace vorl::app::browser {
namespace {

constexpr auto kSettleDelay = std::chrono::milliseconds(100);

// What creation takes from the settings, copied in one hold.
struct SettingsCopy {
  bool loaded = false;
  core::config::ProxySettings proxy;
  std::string language = kDefaultLanguage;
  std::string theme = kDefaultTheme;
};

SettingsCopy copy_settings() {
  SettingsCopy copy;
  auto settings = settings_slot().lock();
  if (!settings->has_value()) return copy;
  copy.loaded = true;
  copy.proxy = (**settings).proxy;
  copy.language = (**settings).language;
  copy.theme = (**settings).theme;
  return copy;
}

// Without a local data folder the profile lives below the current folder.
std::filesystem::path profile_dir() { return platform::browser_data_dir().value_or("dazeruvuv/browser-data"); }

std::optional<ProxyLogin> proxy_login(const core::config::ProxySettings& proxy) {
  if (!proxy.username) return std::nullopt;
  return ProxyLogin{*proxy.username, proxy.password.value_or("")};
}

ViewDescription describe_view(const SettingsCopy& settings, ViewSize size) {
  ViewDescription view;
  view.first_url = build_welcome_page_url(settings.language, settings.theme);
  view.scripts = page_user_scripts();
  view.user_agent = kUserAgent;
  view.data_dir = profile_dir();
  if (auto server = profile_proxy_server(preferences_path(view.data_dir))) {
    view.proxy_login = proxy_login(settings.proxy);
    view.proxy_uri = engine_proxy_uri(*server, view.proxy_login);
  }
  view.x = clamp_coordinate(kOffScreen.x);
  view.y = clamp_coordinate(kOffScreen.y);
  view.width = size.width;
  view.height = size.height;
  return view;
}

}  // namespace

std::expected<void, std::string> create_browser_webview(const AppHandle& app) {
  const AppState& state = app_state();
  auto log = browser_logger();
  if (*state.browser_webview->lock()) {
    log->info("Browser webview already exists");
    return {};
  }
  auto host = app.browser_host();
  if (!host) return std::unexpected(std::string(kMainWindowNotFound));
  install_page_results();
  std::this_thread::sleep_for(kSettleDelay);

  auto scale = host->scale_factor();
  if (!scale) return std::unexpected("Failed to get scale factor: " + scale.error());
  auto inner = host->inner_size();
  if (!inner) return std::unexpected("Failed to get window size: " + inner.error());
  WindowSize window = logical_window_size(*inner, *scale);
  log->info("Creating browser webview, window size: {}, scale factor: {}", debug_form(window), *scale);

  SettingsCopy settings = copy_settings();
  if (settings.loaded && is_active(settings.proxy)) probe_proxy(settings.proxy);
  settings = copy_settings();

  ViewSize size = creation_size(window);
  *state.browser_position->lock() = kVisiblePlace;
  *state.browser_visible->lock() = false;
  log->info("Webview will be shown at: ({}, {}), size: ({}, {})", kVisiblePlace.x, kVisiblePlace.y, size.width,
            size.height);

  auto view = host->create_view(describe_view(settings, size));
  if (!view) {
    std::string text = "Failed to create webview: " + view.error();
    log->error("{}", text);
    return std::unexpected(std::move(text));
  }
  *state.browser_webview->lock() = std::move(*view);
  *state.on_welcome_page->lock() = true;
  log->info("Browser webview created successfully (off-screen, hidden initially)");
  return {};
}

}  // namespace vorl::app::browser
