// get_agent_messages: what the agent holds as its conversation, as the
// window's chat rows.
#include "agent/agent.hpp"
#include "app/commands/session/session_commands.hpp"
#include "app/commands/session/session_common.hpp"
#include "app/commands/session/ui_messages.hpp"

namespace vorl::app::commands {
namespace {

// The rows are written from the agent's own messages, under its read lock:
// a long conversation is neither copied nor built as a JSON value first.
CommandReply get_agent_messages(const AppState& state) {
  std::shared_ptr<agent::Agent> agent = *state.agent->lock();
  if (!agent) return JsonText{"[]"};
  UiRows rows;
  agent->read_messages([&](const std::vector<llm::Message>& messages) { rows = ui_messages(messages); });
  session_logger()->info("get_agent_messages: returning {} messages", rows.count);
  return JsonText{std::move(rows.json)};
}

}  // namespace

CommandReply get_agent_messages_command(const CommandInput&) { return get_agent_messages(app_state()); }

}  // namespace vorl::app::commands
