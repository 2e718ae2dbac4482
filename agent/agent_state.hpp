// The conversation an agent holds between runs, and its defaults.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/agent_tool.hpp"
#include "llm/enums.hpp"
#include "llm/message.hpp"
#include "llm/model.hpp"

namespace vorl::agent {

struct AgentState {
  std::string system_prompt;
  llm::Model model;
  llm::ThinkingLevel thinking_level = llm::ThinkingLevel::Medium;
  std::vector<AgentToolHandle> tools;
  std::vector<llm::Message> messages;  // oldest first
  bool is_streaming = false;
  std::optional<std::string> error;  // of the latest failed turn of the current run
  // The session the conversation is stored in, handed to every run's loop.
  std::optional<std::string> session_id;
};

// "You are a helpful assistant.", the gpt-4o model over the public
// chat-completions endpoint, Medium thinking, nothing else.
[[nodiscard]] AgentState default_agent_state();

}  // namespace vorl::agent
