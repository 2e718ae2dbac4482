// The JSON form of the model catalogue: strict reading with the camelCase
// spellings accepted, and the pretty file text with snake_case keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "core/config/models.hpp"

namespace vorl::core::config {

enum class CostConfigField { Input, Output, CacheRead, CacheWrite };
enum class ModelConfigField {
  Id, Name, BaseUrl, ApiKeyEnv, ApiType, Reasoning, Vision, Input, Cost, ContextWindow, MaxTokens,
};

// The field `key` selects: the snake_case key or its camelCase spelling
// (`cacheRead`, `baseUrl`, ...), exact and case-sensitive; none otherwise.
[[nodiscard]] std::optional<CostConfigField> identify_cost_config_field(std::string_view key);
[[nodiscard]] std::optional<ModelConfigField> identify_model_config_field(std::string_view key);

// One catalogue object; only white space may follow. Every model key is
// required; of the prices, `cache_read` and `cache_write` default to 0.
[[nodiscard]] base::json::Result<ModelsConfig> read_models_json(std::string_view text);

// The catalogue object as the next value of `writer`, in the writer's style:
// {"providers":{name:{"user_agent":…,"models":[…]},…}} in name order, every
// key present, `user_agent` null when absent.
void write_models_config(base::json::Writer& writer, const ModelsConfig& config);

// The file text: pretty, two-space indent, no final line feed.
[[nodiscard]] std::string write_models_json(const ModelsConfig& config);

}  // namespace vorl::core::config
