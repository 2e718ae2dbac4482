// Interface preference commands and quit_app.
#include "app/commands/settings/ui_preferences.hpp"

#include "app/app_state.hpp"
#include "app/commands/args.hpp"
#include "app/commands/settings/settings_save.hpp"
#include "base/log.hpp"

namespace vorl::app::commands {
namespace {

// Changes one text setting in the loaded record and writes the whole record to disk under one
// lock. Both setters check the value first, then pass a pointer to the member to change, so they
// share the lock, the store and the save. The command wrappers read the arguments and supply the
// program's slot, while the functions they call take the slot as a parameter and can run on
// another one.
CommandResult set_setting(SettingsSlot& slot, std::string core::config::Settings::*key, std::string value) {
  auto settings = slot.lock();
  if (!settings->has_value()) return std::unexpected(std::string(kSettingsNotLoaded));
  (**settings).*key = std::move(value);
  // Saved under the lock: whoever changes later also writes later.
  return save_changed_settings(**settings);
}

}  // namespace

CommandResult set_ui_language(SettingsSlot& slot, const std::string& language) {
  // An exact match, made before the slot is locked: "EN" or "en " is refused even when no settings
  // are loaded.
  if (language != "en" && language != "zh") {
    return std::unexpected(std::string("Invalid language. Use 'en' or 'zh'"));
  }
  return set_setting(slot, &core::config::Settings::language, language);
}

CommandResult set_ui_theme(SettingsSlot& slot, const std::string& theme) {
  if (theme != "dark" && theme != "light") {
    return std::unexpected(std::string("Invalid theme. Use 'dark' or 'light'"));
  }
  return set_setting(slot, &core::config::Settings::theme, theme);
}

CommandResult get_ui_language(SettingsSlot& slot) {
  auto settings = slot.lock();
  // Not checked against the two values the setter accepts: a stored "fr" is answered as "fr".
  return nlohmann::json(settings->has_value() ? (**settings).language : std::string("en"));
}

CommandResult quit_app(const AppHandle& app) {
  base::log::get("vorl_agent_lib::commands::config")->info("Quitting Vorl Agent...");
  app.exit(0);
  return nlohmann::json();
}

CommandResult set_ui_language_command(const CommandInput& in) {
  auto language = read_text(in, "language");
  if (!language) return std::unexpected(language.error());
  return set_ui_language(settings_slot(), *language);
}

CommandResult set_ui_theme_command(const CommandInput& in) {
  auto theme = read_text(in, "theme");
  if (!theme) return std::unexpected(theme.error());
  return set_ui_theme(settings_slot(), *theme);
}

CommandResult get_ui_language_command(const CommandInput&) { return get_ui_language(settings_slot()); }

CommandResult quit_app_command(const CommandInput& in) { return quit_app(in.app); }

}  // namespace vorl::app::commands
