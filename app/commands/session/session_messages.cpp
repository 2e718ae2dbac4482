// get_agent_messages: what the agent holds as its conversation, as the
// window's chat rows.
#include "agent/agent.hpp"
#include "app/commands/session/session_commands.hpp"
#include "app/commands/session/session_common.hpp"
#include "app/commands/session/ui_messages.hpp"
#include "core/session/stopped_answers.hpp"

namespace vorl::app::commands {
namespace {

// The answers the session marks as stopped, known in the agent's messages by
// their times; none without a session. The field is held only for the
// pointer: the end of a run holds it across its summary requests, and the
// tree is read under the manager's own lock.
std::vector<llm::Timestamp> stopped_answers(const AppState& state) {
  const std::shared_ptr<core::session::SessionManager> manager = *state.session_manager->lock();
  if (!manager) return {};
  return core::session::stopped_answer_times(*manager);
}

// The rows are written from the agent's own messages, under its read lock:
// a long conversation is neither copied nor built as a JSON value first.
CommandReply get_agent_messages(const AppState& state) {
  std::shared_ptr<agent::Agent> agent = *state.agent->lock();
  if (!agent) return JsonText{"[]"};
  const std::vector<llm::Timestamp> stopped = stopped_answers(state);
  UiRows rows;
  agent->read_messages([&](const std::vector<llm::Message>& messages) { rows = ui_messages(messages, stopped); });
  session_logger()->info("get_agent_messages: returning {} messages", rows.count);
  return JsonText{std::move(rows.json)};
}

}  // namespace

CommandReply get_agent_messages_command(const CommandInput&) { return get_agent_messages(app_state()); }

}  // namespace vorl::app::commands
