// The steps initialisation runs besides its own: the settings and identity
// load it waits for.
#pragma once

#include <string>

#include "core/config/settings.hpp"

namespace vorl::app::commands {

struct LoadedSettings {
  core::config::Settings settings;
  std::string identity;
};

// The settings and the current identity, read together. Never fails: settings
// that cannot be loaded are logged as a warning and replaced by the defaults
// (not saved; the broken file is set aside by the first save), and the
// identity falls back to "default" on its own terms.
[[nodiscard]] LoadedSettings load_settings_step();

}  // namespace vorl::app::commands
