// Interface preferences kept in the settings (language, theme), and quitting.
#pragma once

#include <string>

#include "app/commands/command.hpp"
#include "app/settings_slot.hpp"

namespace vorl::app::commands {

// "en" or "zh" only; saves the whole settings record while holding the slot.
[[nodiscard]] CommandResult set_ui_language(SettingsSlot& slot, const std::string& language);
// "dark" or "light" only; the same steps as set_ui_language.
[[nodiscard]] CommandResult set_ui_theme(SettingsSlot& slot, const std::string& theme);
// The stored language as it is, "en" before settings are loaded.
[[nodiscard]] CommandResult get_ui_language(SettingsSlot& slot);
// Logs and asks the window to end the program with code 0.
[[nodiscard]] CommandResult quit_app(const AppHandle& app);

// The table entries reading each command's arguments.
[[nodiscard]] CommandResult set_ui_language_command(const CommandInput& in);
[[nodiscard]] CommandResult set_ui_theme_command(const CommandInput& in);
[[nodiscard]] CommandResult get_ui_language_command(const CommandInput& in);
[[nodiscard]] CommandResult quit_app_command(const CommandInput& in);

}  // namespace vorl::app::commands
