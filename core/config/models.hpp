// The model catalogue of models.json: per provider the models the user can
// choose, with endpoint, key variable, protocol, prices and limits. It never
// holds an API key, only the name of the variable that does.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorl::core::config {

// Prices in money per million tokens.
struct CostConfig {
  float input = 0;
  float output = 0;
  float cache_read = 0;
  float cache_write = 0;
  bool operator==(const CostConfig&) const = default;
};

struct ModelConfig {
  std::string id;
  std::string name;
  std::string base_url;
  std::string api_key_env;
  std::string api_type;
  bool reasoning = false;
  bool vision = false;
  std::vector<std::string> input;
  CostConfig cost;
  std::uint32_t context_window = 0;
  std::uint32_t max_tokens = 0;
  bool operator==(const ModelConfig&) const = default;
};

struct ProviderConfig {
  std::optional<std::string> user_agent;
  std::vector<ModelConfig> models;
  bool operator==(const ProviderConfig&) const = default;
};

// Providers by exact name; written in name order so saves are stable.
struct ModelsConfig {
  std::map<std::string, ProviderConfig, std::less<>> providers;
  bool operator==(const ModelsConfig&) const = default;
};

// The built-in catalogue: five providers, nine models; a fresh value each call.
[[nodiscard]] ModelsConfig default_models_config();

// A copy of the first model of `provider` whose id is `model_id` (both exact).
[[nodiscard]] std::optional<ModelConfig> find_model_config(const ModelsConfig& config,
                                                           std::string_view provider,
                                                           std::string_view model_id);

}  // namespace vorl::core::config
