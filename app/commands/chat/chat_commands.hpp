// The chat's commands: a typed message, the stop control and the tool mode.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/commands/arg_records.hpp"
#include "app/commands/command.hpp"

namespace vorl::app::commands {

// The window's message: answers once the run it started has ended (its
// error text if it failed), or at once when it was queued. With a `turn`,
// queued or run in the order the window sent its messages.
[[nodiscard]] CommandResult send_gui_message(const AppState& state, const AppHandle& app, std::string message,
                                             std::vector<ImageInput> images, CallTurn* turn = nullptr);
// Always null.
[[nodiscard]] CommandResult stop_streaming(const AppState& state);
// "plan" or "build": the agent's whole system prompt becomes that mode's
// text in the interface language.
[[nodiscard]] CommandResult set_tool_mode(const AppState& state, const std::string& mode);

[[nodiscard]] CommandResult send_gui_message_command(const CommandInput& in);
[[nodiscard]] CommandResult stop_streaming_command(const CommandInput& in);
[[nodiscard]] CommandResult set_tool_mode_command(const CommandInput& in);

}  // namespace vorl::app::commands
