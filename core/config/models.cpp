// The built-in catalogue and the model lookup.
#include "core/config/models.hpp"

namespace vorl::core::config {

namespace {

// Builds one catalogue entry and derives its input kinds from `vision`: "text" is there for every
// model, and "image" follows when the flag is set. Entries made here therefore cannot have the two
// disagree, though entries read from a file can.
ModelConfig model(std::string id, std::string name, std::string base_url, std::string key_env,
                  std::string api_type, bool reasoning, bool vision, CostConfig cost,
                  std::uint32_t context_window, std::uint32_t max_tokens) {
  std::vector<std::string> input = {"text"};
  if (vision) input.emplace_back("image");
  // The initialiser is positional and must follow the member order of ModelConfig. The first five
  // members are all strings, so swapping two of them would still compile.
  return ModelConfig{std::move(id), std::move(name),   std::move(base_url), std::move(key_env),
                     std::move(api_type), reasoning, vision, std::move(input), cost,
                     context_window, max_tokens};
}

}  // namespace

// Each price list reads input, output, cache read, cache write, and the two numbers after it are
// the context window and the output limit `max_tokens`.
ModelsConfig default_models_config() {
  ModelsConfig config;
  const std::string deepseek = "https://api.deepseek.com";
  // Indexing creates the provider with no `user_agent`, and the assignment then fills its models.
  config.providers["deepseek"].models = {
      model("deepseek-chat", "DeepSeek Chat", deepseek, "DEEPSEEK_API_KEY", "deepseek", false,
            false, {0.14F, 0.28F, 0.0F, 0.0F}, 128000, 8192),
      model("deepseek-reasoner", "DeepSeek Reasoner", deepseek, "DEEPSEEK_API_KEY", "deepseek",
            true, false, {0.55F, 2.13F, 0.0F, 0.0F}, 128000, 8192),
  };
  // The address includes the full messages path, while the one for "openai" stops at "/v1".
  // `build_model` copies it unchanged, so the form matters to whatever sends the request.
  const std::string anthropic = "https://api.anthropic.com/v1/messages";
  config.providers["anthropic"].models = {
      model("claude-sonnet-4-20250514", "Claude Sonnet 4", anthropic, "ANTHROPIC_API_KEY",
            "anthropic-messages", true, true, {3.0F, 15.0F, 0.3F, 1.5F}, 200000, 8192),
      model("claude-haiku-4-20250514", "Claude Haiku 4", anthropic, "ANTHROPIC_API_KEY",
            "anthropic-messages", false, true, {0.25F, 1.25F, 0.0F, 0.0F}, 200000, 8192),
  };
  const std::string qwen = "https://dashscope.aliyuncs.com/compatible-mode/v1";
  config.providers["qwen"].models = {
      model("qwen3-128b", "Qwen 3 128B", qwen, "QWEN_API_KEY", "qwen", true, false,
            {0.5F, 1.5F, 0.0F, 0.0F}, 128000, 8192),
      model("qwen2.5-coder-7b-instruct", "Qwen 2.5 Coder 7B", qwen, "QWEN_API_KEY", "qwen",
            false, false, {0.07F, 0.14F, 0.0F, 0.0F}, 131072, 8192),
  };
  config.providers["minimax"].models = {
      model("abab6.5s-chat", "MiniMax ABAB 6.5S", "https://api.minimax.chat/v1/text",
            "MINIMAX_API_KEY", "minimax", false, false, {0.1F, 0.1F, 0.0F, 0.0F}, 125000, 8192),
  };
  // The type "openai-completions" used below is not in the table of `map_api_type` and reaches its
  // kind through the fallback there.
  const std::string openai = "https://api.openai.com/v1";
  config.providers["openai"].models = {
      model("gpt-4o", "GPT-4o", openai, "OPENAI_API_KEY", "openai-completions", false, true,
            {2.5F, 10.0F, 1.25F, 0.0F}, 128000, 16384),
      model("gpt-4o-mini", "GPT-4o Mini", openai, "OPENAI_API_KEY", "openai-completions", false,
            true, {0.15F, 0.6F, 0.075F, 0.0F}, 128000, 16384),
  };
  return config;
}

// An unknown provider and an unknown model give the same empty result. The answer is a copy, so it
// stays valid when the catalogue changes or goes away.
std::optional<ModelConfig> find_model_config(const ModelsConfig& config, std::string_view provider,
                                             std::string_view model_id) {
  // The map's transparent comparator lets this search take the string_view without building a
  // string.
  auto found = config.providers.find(provider);
  if (found == config.providers.end()) return std::nullopt;
  // Ids are not checked for uniqueness, so with duplicates the order in the list decides.
  for (const auto& candidate : found->second.models) {
    if (candidate.id == model_id) return candidate;
  }
  return std::nullopt;
}

}  // namespace vorl::core::config
