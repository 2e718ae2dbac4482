// Everything an agent run reports: thirteen kinds of event, each a plain
// value (copies are deep, so every subscriber holds its own).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/one_of.hpp"
#include "llm/assistant_message.hpp"
#include "llm/json_value.hpp"
#include "llm/message.hpp"
#include "llm/stream_event.hpp"

namespace vorl::agent {

// The forms of AgentEvent, each named through it (AgentEvent::TurnEnd).
struct AgentEventForms {
  struct AgentStart {
    bool operator==(const AgentStart&) const = default;
  };
  struct AgentEnd {
    std::vector<llm::Message> messages;  // every message the run added, prompts first
    std::optional<std::string> error;    // absent when the run ended normally
    bool operator==(const AgentEnd&) const = default;
  };
  struct TurnStart {
    bool operator==(const TurnStart&) const = default;
  };
  struct TurnEnd {
    llm::AssistantMessage message;
    std::vector<llm::Message> tool_results;  // in execution order
    bool operator==(const TurnEnd&) const = default;
  };
  struct MessageStart {
    llm::Message message;
    bool operator==(const MessageStart&) const = default;
  };
  struct MessageUpdate {
    llm::AssistantMessage message;  // the partial reply as of the last Start
    llm::StreamEvent assistant_event;
    bool operator==(const MessageUpdate&) const = default;
  };
  struct MessageEnd {
    llm::Message message;
    bool operator==(const MessageEnd&) const = default;
  };
  struct ToolExecutionStart {
    std::string tool_call_id;
    std::string tool_name;
    llm::JsonValue args;
    bool operator==(const ToolExecutionStart&) const = default;
  };
  // Part of the vocabulary for subscribers; the runtime never produces it.
  struct ToolExecutionUpdate {
    std::string tool_call_id;
    std::string tool_name;
    llm::JsonValue args;
    llm::JsonValue partial_result;
    bool operator==(const ToolExecutionUpdate&) const = default;
  };
  struct ToolExecutionEnd {
    std::string tool_call_id;
    std::string tool_name;
    llm::JsonValue result;  // {"content": text, "details": value}
    bool is_error = false;
    bool operator==(const ToolExecutionEnd&) const = default;
  };
  struct ToolCallStart {
    std::string id;
    std::string name;
    bool operator==(const ToolCallStart&) const = default;
  };
  struct ToolCallChunk {
    std::string id;
    std::string delta;
    bool operator==(const ToolCallChunk&) const = default;
  };
  struct ToolCallEnd {
    std::string id;
    llm::JsonValue args;
    bool is_error = false;
    bool operator==(const ToolCallEnd&) const = default;
  };

  using Value = std::variant<AgentStart, AgentEnd, TurnStart, TurnEnd, MessageStart, MessageUpdate,
                             MessageEnd, ToolExecutionStart, ToolExecutionUpdate, ToolExecutionEnd,
                             ToolCallStart, ToolCallChunk, ToolCallEnd>;
};

struct AgentEvent : base::OneOf<AgentEventForms> {
  using OneOf::OneOf;
};

// The kind's name: "AgentStart", "MessageUpdate", ...
[[nodiscard]] std::string_view agent_event_name(const AgentEvent& event) noexcept;

}  // namespace vorl::agent
