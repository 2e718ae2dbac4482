// get_agent_messages: what the agent holds as its conversation, as the
// window's chat rows.
#include "agent/agent.hpp"
#include "app/commands/session_commands.hpp"
#include "app/commands/session_common.hpp"
#include "app/commands/ui_messages.hpp"

namespace vorl::app::commands {
namespace {

CommandReply get_agent_messages(const AppState& state) {
  std::shared_ptr<agent::Agent> agent = *state.agent->lock();
  if (!agent) return JsonText{"[]"};
  const nlohmann::ordered_json rows = ui_messages(agent->state_snapshot().messages);
  session_logger()->info("get_agent_messages: returning {} messages", rows.size());
  return ordered_reply(rows);
}

}  // namespace

CommandReply get_agent_messages_command(const CommandInput&) { return get_agent_messages(app_state()); }

}  // namespace vorl::app::commands
