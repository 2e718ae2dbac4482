// The settings and identity load of initialisation.
#include "app/commands/startup/startup_steps.hpp"

#include <future>

#include "base/log.hpp"
#include "core/config/identity.hpp"
#include "core/config/settings_store.hpp"

namespace vorl::app::commands {

// Reads the identity on a second thread while the settings load on this one, so the wait is
// roughly the longer of the two. identity.get() blocks until that read is done and would rethrow
// an exception from it.
LoadedSettings load_settings_step() {
  auto identity = std::async(std::launch::async, &core::config::read_current_identity);
  auto settings = core::config::load_settings();
  if (!settings) {
    base::log::get("vorl_agent_lib::commands")
        ->warn("Failed to load settings, using defaults: {}", settings.error().to_string());
    settings = core::config::default_settings();
  }
  return {std::move(*settings), identity.get()};
}

}  // namespace vorl::app::commands
