// A catalogue entry made into the model the agent and the summary requests
// use: the API kind its `api_type` names, per-token prices, and the key from
// the environment in an Authorization header. Shared by initialisation, model
// selection and task sessions.
#pragma once

#include <string>
#include <string_view>

#include "core/config/models.hpp"
#include "llm/enums.hpp"
#include "llm/model.hpp"

namespace vorl::core::config {

// "anthropic-messages", "anthropic-compat-messages", "deepseek", "qwen" and
// "minimax" (exact, case-sensitive) name their kinds; any other text is
// open-ai-completions.
[[nodiscard]] llm::Api map_api_type(std::string_view api_type);

// The value of the environment variable `variable` (exact name); the empty
// text when it is unset or not valid UTF-8.
[[nodiscard]] std::string api_key_from_env(const std::string& variable);

// The entry's fields, `provider`, the mapped kind, each catalogue price (per
// million tokens) as a price per token, and the one header
// "Authorization: Bearer <api_key>".
[[nodiscard]] llm::Model build_model(const ModelConfig& config, std::string provider,
                                     const std::string& api_key);

}  // namespace vorl::core::config
