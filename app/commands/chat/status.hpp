// `get_status`: the page's status poll, twice a second. It reads the status
// fields and measures how full the model's context window is.
#pragma once

#include <optional>

#include "app/app_state.hpp"
#include "app/commands/command.hpp"
#include "base/locked.hpp"
#include "core/session/records/reply_records.hpp"

namespace vorl::app::commands {

// The context figures a poll last measured; polls that find the session
// manager or the settings busy answer these (none before the first).
using LastContextStats = base::Locked<std::optional<core::session::ContextStats>>;

// Never fails and never waits behind a long holder: the plain fields are
// locked one after another for a copy, the session manager and then the
// settings are only tried. The window is the session manager's model's,
// else the settings' default_context_tokens, else 64000.
[[nodiscard]] core::session::AgentStatus read_agent_status(const AppState& state, LastContextStats& last);

// The reply: write_agent_status's text, answered as it stands.
[[nodiscard]] CommandReply get_status(const AppState& state, LastContextStats& last);

// The table entry, on the process-wide state and figures.
[[nodiscard]] CommandReply get_status_command(const CommandInput& in);

}  // namespace vorl::app::commands
