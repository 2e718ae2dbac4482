// The panel's proxy: get_browser_proxy, set_browser_proxy and
// clear_browser_proxy. A change is kept in the settings (the password in the
// credential store) and in the profile's Preferences, from which the view
// takes it; the view is closed first and made anew at the end.
#pragma once

#include <expected>
#include <string>

#include "app/commands/arg_records.hpp"
#include "app/commands/command.hpp"

namespace vorl::app::browser {

// The stored proxy as the front-end reads it, keys in this order: enabled,
// type, host, port, username, password (always null: the page is only told
// whether one is set) and password_set. Null while the settings are not loaded.
[[nodiscard]] commands::CommandReply get_browser_proxy();

// In `config` an absent or null password keeps the stored one, a text
// replaces it and "" removes it. A failed save changes nothing in memory.
[[nodiscard]] std::expected<void, std::string> set_browser_proxy(const AppHandle& app,
                                                                 const commands::ProxyConfig& config);
[[nodiscard]] std::expected<void, std::string> clear_browser_proxy(const AppHandle& app);

[[nodiscard]] commands::CommandReply get_browser_proxy_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult set_browser_proxy_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult clear_browser_proxy_command(const commands::CommandInput& in);

}  // namespace vorl::app::browser
