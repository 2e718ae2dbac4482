// Where the application keeps its one shell session: empty until
// initialisation or shell_spawn, emptied by shell_terminate.
#pragma once

#include <memory>

#include "app/terminal/shell_session.hpp"
#include "base/locked.hpp"

namespace vorl::app {

// Users copy the reference out and let go of the lock before they wait on
// the session; resize and terminate hold it while the session answers.
using ShellSessionSlot = base::Locked<std::shared_ptr<terminal::ShellSession>>;

inline constexpr std::string_view kNoShellSession = "Shell session not initialized";

// The process-wide slot, created on first use.
ShellSessionSlot& shell_session_slot();

}  // namespace vorl::app
