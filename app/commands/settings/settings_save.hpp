// Saving the loaded settings from a command that changed them.
#pragma once

#include "app/commands/command.hpp"
#include "core/config/settings.hpp"

namespace vorl::app::commands {

// Saves the whole record. A failure is logged at error level and answered as
// "Failed to save settings: {}"; the caller's change stays in memory.
[[nodiscard]] CommandResult save_changed_settings(const core::config::Settings& settings);

}  // namespace vorl::app::commands
