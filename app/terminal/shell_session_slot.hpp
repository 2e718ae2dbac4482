// Where the application keeps its one shell session: the application state's
// shell_session field, empty until initialisation or shell_spawn, emptied by
// shell_terminate.
#pragma once

#include <memory>

#include "app/app_state.hpp"
#include "app/terminal/shell_session.hpp"
#include "base/locked.hpp"

namespace vorl::app {

// Users copy the reference out and let go of the lock before they wait on
// the session; resize and terminate hold it while the session answers.
using ShellSessionSlot = base::Locked<std::shared_ptr<terminal::ShellSession>>;

// The application state's field.
[[nodiscard]] inline ShellSessionSlot& shell_session_slot() { return *app_state().shell_session; }

}  // namespace vorl::app
