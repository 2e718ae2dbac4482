// set_model: the model of a catalogue provider becomes the agent's and the
// session manager's (its summaries and its window), the status shows it,
// and the settings keep it for the next start.
#pragma once

#include <string>

#include "app/app_state.hpp"
#include "app/commands/command.hpp"

namespace vorl::app::commands {

// Refused while a chain runs ("Agent is busy, cannot change model"); reads
// models.json afresh. The settings are saved on a task of its own, which
// writes the settings as they are when it runs, so the last choice is the
// one on disk.
[[nodiscard]] CommandResult set_model(const AppState& state, const std::string& provider,
                                      const std::string& model_id);

[[nodiscard]] CommandResult set_model_command(const CommandInput& in);

}  // namespace vorl::app::commands
