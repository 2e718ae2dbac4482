// The program's start-up: folders, identity, log, command table, window and
// the window event loop.
#pragma once

#include "app/app_handle.hpp"

namespace vorl::app {

// Starts the program and runs until the window closes or quit_app asks; the
// process then ends from inside with that code. A start-up failure writes its
// text to standard error and ends the process with status 101.
[[noreturn]] void run();

// The setup hook: stores the handle from a runner task and returns at once.
void setup_app(const AppHandle& app);

}  // namespace vorl::app
