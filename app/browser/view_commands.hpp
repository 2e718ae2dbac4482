// The panel view's life: browser_init, browser_is_initialized, browser_close,
// and browser_reload_welcome, which follows a language or theme change.
#pragma once

#include <expected>
#include <string>

#include "app/commands/command.hpp"

namespace vorl::app::browser {

// Takes the view out of its field, then closes it; the field is empty even
// when closing fails ("Failed to close browser webview: {}").
[[nodiscard]] std::expected<void, std::string> close_browser_webview();

// "skipped: not on welcome page" once a page was opened by address; else
// loads the welcome page anew and answers "reloaded with lang={}, theme={}".
[[nodiscard]] std::expected<std::string, std::string> reload_welcome_page();

[[nodiscard]] commands::CommandResult browser_init_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_is_initialized_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_close_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_reload_welcome_command(const commands::CommandInput& in);

}  // namespace vorl::app::browser
