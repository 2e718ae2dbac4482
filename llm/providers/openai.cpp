// The OpenAI-compatible provider's row of the request pipeline.
#include "llm/providers/openai.hpp"

namespace vorl::llm::providers {
namespace {

// Supplies the constant settings and the key lookup for servers that are configured through
// headers. The lookup goes from the explicit option to the model's headers and then the options'
// headers, and reads no environment variable.
std::optional<std::string> openai_key(const Model& model, const StreamOptions& options) {
  if (options.api_key) return *options.api_key;
  // An empty value counts as found here: "Bearer " gives an empty key and ends the search before
  // the options' headers.
  if (auto key = key_from_authorization(model.headers)) return key;
  return key_from_authorization(options.headers);
}

constexpr ChatProviderSettings kOpenaiSettings{
    .name = "openai-compat",
    .log_target = "vorl_ai_llm::providers::openai",
    .resolve_key = openai_key,
    .missing_key_error = "API key not found in model config or options",
    .refusal_prefix = "OpenAI-compatible API error: ",
    .default_temperature = std::nullopt,
    .send_user_agent = true,
    .tool_choice_auto = false,
    .ask_for_usage = true,
    .add_thinking = nullptr,
    .log_before_request = nullptr,
    .log_response_lines = true,
    .warn_refusal = false,
};

}  // namespace

const ChatProviderSettings& openai_compat_settings() { return kOpenaiSettings; }

}  // namespace vorl::llm::providers
