// The view's life commands. Fields are held only for a copy or a take.
#include "app/browser/view_commands.hpp"

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/browser/browser_host.hpp"
#include "app/browser/browser_log.hpp"
#include "app/browser/command_answer.hpp"
#include "app/browser/placement.hpp"
#include "app/browser/view_creation.hpp"
#include "app/browser/welcome_page.hpp"

namespace vorl::app::browser {
namespace {

using commands::CommandInput;
using commands::CommandResult;

}  // namespace

std::expected<void, std::string> close_browser_webview() {
  std::shared_ptr<BrowserView> view = std::exchange(*app_state().browser_webview->lock(), nullptr);
  if (view) {
    if (auto closed = view->close(); !closed) {
      return std::unexpected("Failed to close browser webview: " + closed.error());
    }
  }
  browser_logger()->info("Browser webview closed");
  return {};
}

std::expected<std::string, std::string> reload_welcome_page() {
  if (!*app_state().on_welcome_page->lock()) return std::string("skipped: not on welcome page");
  std::string language = kDefaultLanguage;
  std::string theme = kDefaultTheme;
  {
    auto settings = settings_slot().lock();
    if (settings->has_value()) {
      language = (**settings).language;
      theme = (**settings).theme;
    }
  }
  std::shared_ptr<BrowserView> view = *app_state().browser_webview->lock();
  if (!view) return std::unexpected(std::string(kBrowserNotInitialized));
  if (auto loaded = view->load(build_welcome_page_url(language, theme)); !loaded) {
    return std::unexpected("Failed to navigate: " + loaded.error());
  }
  return fmt::format("reloaded with lang={}, theme={}", language, theme);
}

CommandResult browser_init_command(const CommandInput& in) {
  return null_or_error(create_browser_webview(in.app));
}

CommandResult browser_is_initialized_command(const CommandInput&) {
  return nlohmann::json(*app_state().browser_webview->lock() != nullptr);
}

CommandResult browser_close_command(const CommandInput&) {
  return null_or_error(close_browser_webview());
}

CommandResult browser_reload_welcome_command(const CommandInput&) {
  auto reloaded = reload_welcome_page();
  if (!reloaded) return std::unexpected(reloaded.error());
  return nlohmann::json(*reloaded);
}

}  // namespace vorl::app::browser
