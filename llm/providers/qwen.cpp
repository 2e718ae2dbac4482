// Qwen's row of the request pipeline.
#include "llm/providers/qwen.hpp"

namespace vorl::llm::providers {
namespace {

// Supplies the constant settings, the key lookup and the thinking switch for this provider. The
// lookup tries the explicit option, the model's Authorization header and then two environment
// variables.
std::optional<std::string> qwen_key(const Model& model, const StreamOptions& options) {
  if (options.api_key) return *options.api_key;
  if (auto key = catalogue_key(model.headers)) return key;
  // A set but empty QWEN_API_KEY counts as found, so the second variable is read only when the
  // first is unset or not valid UTF-8.
  if (auto key = key_from_env("QWEN_API_KEY")) return key;
  return key_from_env("DASHSCOPE_API_KEY");
}

void qwen_thinking(JsonValue& body, ThinkingLevel level) {
  // The field is written either way: false for Minimal and Low, true for any other level.
  body["enable_thinking"] = level != ThinkingLevel::Minimal && level != ThinkingLevel::Low;
}

constexpr ChatProviderSettings kQwenSettings{
    .name = "qwen",
    .log_target = "vorl_ai_llm::providers::qwen",
    .resolve_key = qwen_key,
    .missing_key_error = "Qwen API key not found. Set QWEN_API_KEY or DASHSCOPE_API_KEY env var",
    .refusal_prefix = "Qwen API error: ",
    .default_temperature = 0.7F,
    .send_user_agent = false,
    .tool_choice_auto = true,
    .ask_for_usage = true,
    .add_thinking = qwen_thinking,
    .log_before_request = nullptr,
    .log_response_lines = false,
    .warn_refusal = false,
};

}  // namespace

const ChatProviderSettings& qwen_settings() { return kQwenSettings; }

}  // namespace vorl::llm::providers
