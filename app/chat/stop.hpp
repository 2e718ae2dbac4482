// Stopping the chat's current run: the shell's command of that run gets
// Ctrl+C, the run's token is cancelled, the waiting messages are dropped and
// the agent aborted. Never waits for the run: its chain then saves what the
// run produced and emits streaming_stopped.
#pragma once

#include "app/app_state.hpp"

namespace vorl::app::chat {

// Harmless while idle (the status still reads "Idle" / "Stopped" after it).
void stop_chat_run(const AppState& state);

}  // namespace vorl::app::chat
