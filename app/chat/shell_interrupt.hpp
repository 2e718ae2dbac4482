// The seam through which a stop reaches the persistent shell. The terminal
// installs the function once its shell session exists; until then a stop
// interrupts no shell.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "base/cancel.hpp"

namespace vorl::app::chat {

// Sends Ctrl+C to the shell only when the command running in it was typed
// for the chat run whose token is `run` (the "bash" tool of that run got a
// token made from it); a task run's or the user's own command is left alone.
// Answers none when there is no shell session, else the hand-over's result
// ("Failed to send interrupt command: channel closed" once the loop has ended).
using ShellInterrupt =
    std::function<std::optional<std::expected<void, std::string>>(const base::CancelToken& run)>;

// Replaces the installed function; an empty one removes it. Thread-safe.
void set_shell_interrupt(ShellInterrupt interrupt);
// What the installed function answers; none without one.
[[nodiscard]] std::optional<std::expected<void, std::string>> interrupt_shell_for_run(const base::CancelToken& run);

}  // namespace vorl::app::chat
