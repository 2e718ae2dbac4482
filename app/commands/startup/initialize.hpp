// `initialize`: the command the page calls once it has loaded. It builds the
// working backend into the application state: settings and identity, the
// provider registry, the model catalogue, the session manager for the
// working folder, and the agent with its model, BUILD-mode prompt, memory and
// tools.
#pragma once

#include "app/app_state.hpp"
#include "app/commands/command.hpp"

namespace vorl::app::commands {

// Null once the backend is built. One run at a time: a call that comes while
// a run is under way waits for it and answers its outcome. After a success
// every call answers null at once ("Already initialized, skipping"); after a
// failure (its error text, such as the session manager's "IO error: …") the
// next call runs again, since the cause may have been fixed meanwhile.
[[nodiscard]] CommandResult initialize(const AppState& state);

// The table entry, on the process-wide state.
[[nodiscard]] CommandResult initialize_command(const CommandInput& in);

}  // namespace vorl::app::commands
