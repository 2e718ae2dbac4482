// The shared save step of the commands that change a setting.
#include "app/commands/settings/settings_save.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "core/config/settings_store.hpp"

namespace vorl::app::commands {

CommandResult save_changed_settings(const core::config::Settings& settings) {
  if (auto saved = core::config::save_settings(settings); !saved) {
    std::string text = fmt::format("Failed to save settings: {}", saved.error().to_string());
    base::log::get("vorl_agent_lib::commands::config")->error("{}", text);
    return std::unexpected(std::move(text));
  }
  return nlohmann::json();
}

}  // namespace vorl::app::commands
