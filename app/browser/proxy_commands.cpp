// The proxy commands. The settings field is held from the check that the
// settings are loaded to the end of the save, and released before the
// profile is touched; the view field only while the view is taken out.
#include "app/browser/proxy_commands.hpp"

#include <chrono>
#include <functional>
#include <thread>

#include "app/app_state.hpp"
#include "app/browser/browser_host.hpp"
#include "app/browser/browser_log.hpp"
#include "app/browser/command_answer.hpp"
#include "app/browser/preferences_file.hpp"
#include "app/browser/proxy_address.hpp"
#include "app/browser/view_creation.hpp"
#include "app/commands/args.hpp"
#include "app/platform/web_data_dir.hpp"
#include "base/json/writer.hpp"
#include "core/config/settings_store.hpp"

namespace vorl::app::browser {
namespace {

using commands::CommandInput;
using commands::ProxyConfig;
using core::config::ProxySettings;
using Outcome = std::expected<void, std::string>;

// The old view's pages should be gone before the new profile state is written.
constexpr auto kCloseSettleDelay = std::chrono::milliseconds(500);

std::string text_of(bool value) { return value ? "true" : "false"; }

std::string proxy_record_text(const ProxySettings& proxy) {
  base::json::Writer w;
  w.begin_object();
  w.key("enabled");
  w.boolean(proxy.enabled);
  w.key("type");
  w.string(proxy.proxy_type);
  w.key("host");
  w.string(proxy.host);
  w.key("port");
  w.integer(proxy.port);
  w.key("username");
  if (proxy.username) {
    w.string(*proxy.username);
  } else {
    w.null();
  }
  w.key("password");
  w.null();
  w.key("password_set");
  w.boolean(proxy.password.has_value());
  w.end_object();
  return w.take();
}

ProxySettings with_config(ProxySettings proxy, const ProxyConfig& config) {
  proxy.enabled = config.enabled;
  proxy.proxy_type = config.type;
  proxy.host = config.host;
  proxy.port = config.port;
  proxy.username = config.username;
  if (config.password) proxy.password = config.password;  // "" asks the save to remove the stored one
  return proxy;
}

// The defaults, with an empty password so the save removes the stored one.
ProxySettings cleared_proxy() {
  ProxySettings cleared;
  cleared.password = "";
  return cleared;
}

struct Lines {
  const char* exists;   // before the "true" or "false"
  const char* closing;
  const char* saving;
  const char* saved;
  const char* updating;
  const char* reinitializing;
};

constexpr Lines kSetLines{"[PROXY] Browser webview exists before closing: ", "[PROXY] Closing existing browser webview",
                          "[PROXY] Saving settings to file", "[PROXY] Settings saved successfully",
                          "[PROXY] Updating WebView2 Preferences file",
                          "[PROXY] Re-initializing browser with new proxy settings"};
constexpr Lines kClearLines{"[PROXY] Browser webview exists before clearing: ",
                            "[PROXY] Closing browser webview before clearing proxy",
                            "[PROXY] Saving cleared settings to file",
                            "[PROXY] Settings saved successfully (proxy cleared)",
                            "[PROXY] Clearing proxy from WebView2 Preferences file",
                            "[PROXY] Re-initializing browser after clearing proxy"};

void close_current_view(const Lines& lines) {
  auto log = browser_logger();
  std::shared_ptr<BrowserView> view = std::exchange(*app_state().browser_webview->lock(), nullptr);
  log->info("{}{}", lines.exists, text_of(view != nullptr));
  if (!view) {
    log->info("[PROXY] No browser webview to close");
    return;
  }
  log->info("{}", lines.closing);
  (void)view->close();  // a view that is already gone needs no closing
  std::this_thread::sleep_for(kCloseSettleDelay);
  log->info("[PROXY] Browser webview closed");
}

// Saves a changed copy and keeps it only once it is on disk.
Outcome save_proxy(const Lines& lines, const std::function<ProxySettings(ProxySettings)>& change) {
  auto log = browser_logger();
  log->info("{}", lines.saving);
  auto settings = settings_slot().lock();
  if (!settings->has_value()) {
    log->warn("[PROXY] Settings not initialized");
    return {};
  }
  core::config::Settings changed = **settings;
  changed.proxy = change(std::move(changed.proxy));
  if (auto saved = core::config::save_settings(changed); !saved) {
    std::string text = "Failed to save settings: " + saved.error().to_string();
    log->error("[PROXY] {}", text);
    return std::unexpected(std::move(text));
  }
  // Once saved, an emptied password is simply none.
  if (changed.proxy.password && changed.proxy.password->empty()) changed.proxy.password.reset();
  **settings = std::move(changed);
  log->info("{}", lines.saved);
  return {};
}

std::expected<std::filesystem::path, std::string> find_preferences(const Lines& lines) {
  browser_logger()->info("{}", lines.updating);
  auto data_dir = platform::browser_data_dir();
  if (!data_dir) return std::unexpected(std::string("Could not find local data directory"));
  std::filesystem::path path = preferences_path(*data_dir);
  browser_logger()->info("[PROXY] Preferences path: {}", path.string());
  return path;
}

Outcome write_proxy_preference(const ProxyConfig& config) {
  auto path = find_preferences(kSetLines);
  if (!path) return std::unexpected(path.error());
  auto loaded = load_preferences(*path);
  if (!loaded) return std::unexpected(loaded.error());
  auto log = browser_logger();
  if (loaded->state == LoadedPreferences::State::Missing) {
    log->info("[PROXY] Preferences file does not exist, creating new one");
  }
  nlohmann::json document = loaded->document;
  if (config.enabled && !config.host.empty()) {
    std::string server = proxy_server_text(config.type, config.host, config.port);
    document["proxy"] = {{"mode", "fixed_servers"}, {"server", server}};
    log->info("[PROXY] Proxy configuration added to Preferences: {}", server);
  } else {
    document.erase("proxy");
    log->info("[PROXY] Proxy configuration removed from Preferences");
  }
  if (auto written = write_preferences(*path, *loaded, document); !written) return written;
  log->info("[PROXY] Preferences file updated successfully");
  return {};
}

Outcome remove_proxy_preference() {
  auto path = find_preferences(kClearLines);
  if (!path) return std::unexpected(path.error());
  auto loaded = load_preferences(*path);
  if (!loaded) return std::unexpected(loaded.error());
  auto log = browser_logger();
  if (loaded->state == LoadedPreferences::State::Missing) {
    log->info("[PROXY] Preferences file does not exist, nothing to clear");
  }
  // An unusable file is left for the engine to deal with: nothing is written.
  if (loaded->state != LoadedPreferences::State::Loaded || !loaded->document.contains("proxy")) {
    log->info("[PROXY] No proxy configuration in Preferences to clear");
    return {};
  }
  nlohmann::json document = loaded->document;
  document.erase("proxy");
  log->info("[PROXY] Proxy configuration removed from Preferences");
  if (auto written = write_preferences(*path, *loaded, document); !written) return written;
  log->info("[PROXY] Preferences file updated successfully (proxy cleared)");
  return {};
}

Outcome recreate_view(const AppHandle& app, const Lines& lines) {
  auto log = browser_logger();
  log->info("{}", lines.reinitializing);
  if (auto created = create_browser_webview(app); !created) {
    log->error("[PROXY] Failed to re-initialize browser: {}", created.error());
    return std::unexpected("Failed to re-initialize browser: " + created.error());
  }
  log->info("[PROXY] Browser re-initialized successfully");
  return {};
}


}  // namespace

commands::CommandReply get_browser_proxy() {
  auto settings = settings_slot().lock();
  if (!settings->has_value()) return commands::CommandValue(nlohmann::json());
  return commands::CommandValue(commands::JsonText{proxy_record_text((**settings).proxy)});
}

Outcome set_browser_proxy(const AppHandle& app, const ProxyConfig& config) {
  auto log = browser_logger();
  log->info("[PROXY] set_browser_proxy called with config: enabled={}, type={}, host:{}, port:{}",
            text_of(config.enabled), config.type, config.host, config.port);
  close_current_view(kSetLines);
  if (auto saved = save_proxy(kSetLines, [&](ProxySettings proxy) { return with_config(std::move(proxy), config); });
      !saved) {
    return saved;
  }
  if (auto written = write_proxy_preference(config); !written) return written;
  if (auto created = recreate_view(app, kSetLines); !created) return created;
  if (config.enabled && !config.host.empty()) {
    log->info("[PROXY] ✓ Browser proxy configured: {}://{}:{}", config.type, config.host, config.port);
  } else {
    log->info("[PROXY] ✓ Browser proxy disabled");
  }
  return {};
}

Outcome clear_browser_proxy(const AppHandle& app) {
  browser_logger()->info("[PROXY] clear_browser_proxy called");
  close_current_view(kClearLines);
  if (auto saved = save_proxy(kClearLines, [](ProxySettings) { return cleared_proxy(); }); !saved) return saved;
  if (auto removed = remove_proxy_preference(); !removed) return removed;
  if (auto created = recreate_view(app, kClearLines); !created) return created;
  browser_logger()->info("[PROXY] ✓ Browser proxy cleared");
  return {};
}

commands::CommandReply get_browser_proxy_command(const CommandInput&) { return get_browser_proxy(); }

commands::CommandResult set_browser_proxy_command(const CommandInput& in) {
  auto config = commands::read_arg<ProxyConfig>(in, "config", &commands::read_proxy_config_from_value);
  if (!config) return std::unexpected(config.error());
  return null_or_error(set_browser_proxy(in.app, *config));
}

commands::CommandResult clear_browser_proxy_command(const CommandInput& in) {
  return null_or_error(clear_browser_proxy(in.app));
}

}  // namespace vorl::app::browser
