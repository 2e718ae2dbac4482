// MiniMax's row of the request pipeline.
#include "llm/providers/minimax.hpp"

namespace vorl::llm::providers {
namespace {

// Supplies the constant settings and the key lookup that fit the shared chat-completions pipeline
// to this provider. An explicit option wins, then a non-empty key from the model's Authorization
// header, then the environment.
std::optional<std::string> minimax_key(const Model& model, const StreamOptions& options) {
  if (options.api_key) return *options.api_key;
  if (auto key = catalogue_key(model.headers)) return key;
  return key_from_env("MINIMAX_API_KEY");
}

constexpr ChatProviderSettings kMinimaxSettings{
    .name = "minimax",
    .log_target = "vorl_ai_llm::providers::minimax",
    .resolve_key = minimax_key,
    .missing_key_error = "MiniMax API key not found. Set MINIMAX_API_KEY env var",
    .refusal_prefix = "MiniMax API error: ",
    .default_temperature = 0.7F,
    .send_user_agent = false,
    .tool_choice_auto = true,
    .ask_for_usage = false,
    .add_thinking = nullptr,
    .log_before_request = nullptr,
    .log_response_lines = false,
    .warn_refusal = false,
};

}  // namespace

// The constant has static storage, so the reference stays valid for as long as the provider built
// on it.
const ChatProviderSettings& minimax_settings() { return kMinimaxSettings; }

}  // namespace vorl::llm::providers
