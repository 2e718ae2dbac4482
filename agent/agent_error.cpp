// Display texts of the runtime's and the tools' errors.
#include "agent/agent_error.hpp"

#include <string_view>

namespace vorl::agent {
namespace {

constexpr std::string_view kToolExecutionFailed = "Tool execution failed: ";

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

}  // namespace

std::string fmt_agent_error(const AgentError& error) {
  using E = AgentError;
  return std::visit(
      Overloaded{
          [](const E::AlreadyRunning&) { return std::string("Agent is already running"); },
          [](const E::InvalidState& e) { return "Invalid state: " + e.detail; },
          [](const E::ToolExecutionFailed& e) {
            return std::string(kToolExecutionFailed) + e.detail;
          },
          [](const E::LlmRequestFailed& e) { return "LLM request failed: " + e.detail; },
          [](const E::Aborted&) { return std::string("Operation aborted"); },
          [](const E::EventStreamEnded&) { return std::string("Event stream ended unexpectedly"); },
          [](const E::Other& e) { return "Other error: " + e.detail; },
      },
      error.value);
}

std::string fmt_tool_error(const ToolError& error) {
  using E = ToolError;
  return std::visit(
      Overloaded{
          [](const E::NotFound& e) { return "Tool not found: " + e.tool_name; },
          [](const E::ExecutionFailed& e) { return std::string(kToolExecutionFailed) + e.detail; },
          [](const E::ValidationFailed& e) { return "Tool validation failed: " + e.detail; },
          [](const E::Aborted&) { return std::string("Tool was aborted"); },
      },
      error.value);
}

}  // namespace vorl::agent
