// The terminal panel's commands: create the shell session, type into it,
// resize, interrupt and end it, and stream its output to the page as
// shell_output_stream, shell_error and shell_exit events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/commands/command.hpp"
#include "app/terminal/shell_session_slot.hpp"
#include "base/cancel.hpp"
#include "base/locked.hpp"

namespace vorl::app::commands {

// The newest output listener's token; held only to take or store it.
using ListenerTokenSlot = base::Locked<std::optional<base::CancelToken>>;
ListenerTokenSlot& shell_listener_token();

// What the bodies work on; the program's own is program_shell_context().
struct ShellContext {
  ShellSessionSlot& slot;
  ListenerTokenSlot& listener_token;
  terminal::SessionOptions session_options;
};
[[nodiscard]] ShellContext program_shell_context();

[[nodiscard]] CommandResult shell_spawn(ShellContext& shell);
// The single character U+0003 interrupts instead of being typed.
[[nodiscard]] CommandResult shell_input(ShellContext& shell, std::string input);
[[nodiscard]] CommandResult shell_resize(ShellContext& shell, std::uint16_t rows, std::uint16_t cols);
[[nodiscard]] CommandResult shell_interrupt(ShellContext& shell);
[[nodiscard]] CommandResult shell_terminate(ShellContext& shell);
// Replaces the previous listener with one that forwards this subscription.
[[nodiscard]] CommandResult shell_subscribe_output(ShellContext& shell, const AppHandle& app);
// Announces a command as a shell_output event without running it.
[[nodiscard]] CommandResult shell_execute(const AppHandle& app, const std::string& command);

[[nodiscard]] CommandResult shell_spawn_command(const CommandInput& in);
[[nodiscard]] CommandResult shell_input_command(const CommandInput& in);
[[nodiscard]] CommandResult shell_resize_command(const CommandInput& in);
[[nodiscard]] CommandResult shell_interrupt_command(const CommandInput& in);
[[nodiscard]] CommandResult shell_terminate_command(const CommandInput& in);
[[nodiscard]] CommandResult shell_subscribe_output_command(const CommandInput& in);
[[nodiscard]] CommandResult shell_execute_command(const CommandInput& in);

}  // namespace vorl::app::commands
