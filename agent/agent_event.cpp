// Names of the event kinds.
#include "agent/agent_event.hpp"

#include <array>

namespace vorl::agent {

std::string_view agent_event_name(const AgentEvent& event) noexcept {
  static constexpr std::array<std::string_view, 13> kNames = {
      "AgentStart",         "AgentEnd",          "TurnStart",        "TurnEnd",
      "MessageStart",       "MessageUpdate",     "MessageEnd",       "ToolExecutionStart",
      "ToolExecutionUpdate", "ToolExecutionEnd", "ToolCallStart",    "ToolCallChunk",
      "ToolCallEnd"};
  static_assert(std::variant_size_v<AgentEvent::Value> == kNames.size());
  return kNames[event.value.index()];
}

}  // namespace vorl::agent
