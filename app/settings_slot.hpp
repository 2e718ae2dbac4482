// The settings slot: the loaded settings, shared by every command that reads
// or changes them. Empty until initialisation has loaded settings.json.
#pragma once

#include <optional>

#include "base/locked.hpp"
#include "core/config/settings.hpp"

namespace vorl::app {

using SettingsSlot = base::Locked<std::optional<core::config::Settings>>;

// The application state's `settings` field (one slot, not a second one).
// Commands hold its lock for a whole change, the save included, so changes
// and their writes never interleave.
SettingsSlot& settings_slot();

}  // namespace vorl::app
