// The default conversation.
#include "agent/agent_state.hpp"

namespace vorl::agent {

// Builds the starting state by setting the system prompt and the model; thinking level, tools,
// messages, error and session id keep the values AgentState's own declaration gives them.
AgentState default_agent_state() {
  AgentState state;
  state.system_prompt = "You are a helpful assistant.";
  llm::Model& model = state.model;
  model.id = "gpt-4o";
  model.name = "GPT-4o";
  model.provider = "openai";
  model.base_url = "https://api.openai.com/v1";
  model.api = llm::Api::OpenAiCompletions;
  model.input = {"text", "image"};
  model.reasoning = false;
  model.vision = true;
  model.context_window = 128000;
  model.max_tokens = 4096;
  return state;
}

}  // namespace vorl::agent
