// The OpenAI-compatible provider's row of the request pipeline.
#include "llm/providers/openai.hpp"

namespace vorl::llm::providers {
namespace {

std::optional<std::string> header_key(const std::optional<std::map<std::string, std::string>>& headers) {
  if (!headers) return std::nullopt;
  auto entry = headers->find("Authorization");
  if (entry == headers->end()) return std::nullopt;
  std::string_view value = entry->second;
  if (value.size() >= 7 && value.starts_with("Bearer ")) value.remove_prefix(7);
  return std::string(value);
}

std::optional<std::string> resolve_key(const Model& model, const StreamOptions& options) {
  if (options.api_key) return *options.api_key;
  if (auto key = header_key(model.headers)) return key;
  return header_key(options.headers);
}

constexpr ChatProviderSettings kSettings{
    .name = "openai-compat",
    .log_target = "vorl_ai_llm::providers::openai",
    .resolve_key = resolve_key,
    .missing_key_error = "API key not found in model config or options",
    .refusal_prefix = "OpenAI-compatible API error: ",
    .default_temperature = std::nullopt,
    .send_user_agent = true,
    .tool_choice_auto = false,
    .add_thinking = nullptr,
    .log_before_request = nullptr,
    .log_response_lines = true,
    .warn_refusal = false,
};

}  // namespace

const ChatProviderSettings& openai_compat_settings() { return kSettings; }

}  // namespace vorl::llm::providers
