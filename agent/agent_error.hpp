// The error values of the agent runtime and of tool execution, each with its
// fixed display text.
#pragma once

#include <string>
#include <variant>

namespace vorl::agent {

struct AgentError {
  struct AlreadyRunning {
    bool operator==(const AlreadyRunning&) const = default;
  };
  struct InvalidState {
    std::string detail;
    bool operator==(const InvalidState&) const = default;
  };
  struct ToolExecutionFailed {
    std::string detail;
    bool operator==(const ToolExecutionFailed&) const = default;
  };
  struct LlmRequestFailed {
    std::string detail;
    bool operator==(const LlmRequestFailed&) const = default;
  };
  struct Aborted {
    bool operator==(const Aborted&) const = default;
  };
  struct EventStreamEnded {
    bool operator==(const EventStreamEnded&) const = default;
  };
  // Any other failure, kept as the text it describes itself with.
  struct Other {
    std::string detail;
    bool operator==(const Other&) const = default;
  };
  using Value = std::variant<AlreadyRunning, InvalidState, ToolExecutionFailed, LlmRequestFailed,
                             Aborted, EventStreamEnded, Other>;
  Value value;

  template <typename Form>
  [[nodiscard]] bool is() const { return std::holds_alternative<Form>(value); }
  bool operator==(const AgentError&) const = default;
};

struct ToolError {
  struct NotFound {
    std::string tool_name;
    bool operator==(const NotFound&) const = default;
  };
  struct ExecutionFailed {
    std::string detail;
    bool operator==(const ExecutionFailed&) const = default;
  };
  struct ValidationFailed {
    std::string detail;
    bool operator==(const ValidationFailed&) const = default;
  };
  struct Aborted {
    bool operator==(const Aborted&) const = default;
  };
  using Value = std::variant<NotFound, ExecutionFailed, ValidationFailed, Aborted>;
  Value value;

  bool operator==(const ToolError&) const = default;
};

// "Agent is already running", "LLM request failed: {}", ...
[[nodiscard]] std::string fmt_agent_error(const AgentError& error);
// "Tool not found: {}", "Tool execution failed: {}", ...
[[nodiscard]] std::string fmt_tool_error(const ToolError& error);

}  // namespace vorl::agent
