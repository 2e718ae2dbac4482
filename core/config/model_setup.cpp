// Building a model from a catalogue entry.
#include "core/config/model_setup.hpp"

#include <map>
#include <utility>

#include "llm/providers/provider_request.hpp"

namespace vorl::core::config {
namespace {

// The catalogue states prices per million tokens; the model holds them per
// token, the form the reply's cost is computed from.
double per_token(float price_per_million) { return static_cast<double>(price_per_million) / 1'000'000.0; }

}  // namespace

// Scans a small constant table and compares whole strings, so a prefix or another letter case does
// not match.
llm::Api map_api_type(std::string_view api_type) {
  static constexpr std::pair<std::string_view, llm::Api> kKinds[] = {
      {"anthropic-messages", llm::Api::AnthropicMessages},
      {"anthropic-compat-messages", llm::Api::AnthropicCompatMessages},
      {"deepseek", llm::Api::DeepSeekChat},
      {"qwen", llm::Api::Qwen3Chat},
      {"minimax", llm::Api::MiniMaxChat},
  };
  for (const auto& [text, api] : kKinds) {
    if (api_type == text) return api;
  }
  // "openai-completions" has no row of its own: it arrives here like the empty text and unknown
  // names.
  return llm::Api::OpenAiCompletions;
}

// Callers cannot tell an unset variable from an invalid value, as both become the empty text.
std::string api_key_from_env(const std::string& variable) {
  return llm::providers::key_from_env(variable.c_str()).value_or("");
}

// Cannot fail: nothing in the entry is checked, and an unknown `api_type` still gets a kind.
llm::Model build_model(const ModelConfig& config, std::string provider, const std::string& api_key) {
  llm::Model model;
  model.id = config.id;
  model.name = config.name;
  model.api = map_api_type(config.api_type);
  model.provider = std::move(provider);
  model.base_url = config.base_url;
  model.reasoning = config.reasoning;
  model.vision = config.vision;
  model.input = config.input;
  // The values are positional: input, output, cache read, cache write, then the total, which
  // starts at zero. A catalogue price of 3.0 becomes 0.000003 per token.
  model.cost = llm::Cost{per_token(config.cost.input), per_token(config.cost.output),
                         per_token(config.cost.cache_read), per_token(config.cost.cache_write), 0.0};
  model.context_window = config.context_window;
  model.max_tokens = config.max_tokens;
  // An empty key still produces the header, with the value "Bearer " and nothing after it.
  model.headers = std::map<std::string, std::string>{{"Authorization", "Bearer " + api_key}};
  return model;
}

}  // namespace vorl::core::config
