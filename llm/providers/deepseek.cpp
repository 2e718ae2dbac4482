// DeepSeek's row of the request pipeline.
#include "llm/providers/deepseek.hpp"

namespace vorl::llm::providers {
namespace {

// Supplies what is particular to DeepSeek in a chat-completions request, as one constant table of
// values and functions. The key is looked up in the options, then in the model's headers, then in
// the environment, and the first one found is used.
std::optional<std::string> deepseek_key(const Model& model, const StreamOptions& options) {
  if (options.api_key) return *options.api_key;
  if (auto key = catalogue_key(model.headers)) return key;
  return key_from_env("DEEPSEEK_API_KEY");
}

// Five levels map onto three efforts: Minimal joins Low and Xhigh joins High. There is no default,
// so a level not listed leaves the body unchanged.
void deepseek_thinking(JsonValue& body, ThinkingLevel level) {
  switch (level) {
    case ThinkingLevel::Minimal:
    case ThinkingLevel::Low: body["reasoning_effort"] = "low"; break;
    case ThinkingLevel::Medium: body["reasoning_effort"] = "medium"; break;
    case ThinkingLevel::High:
    case ThinkingLevel::Xhigh: body["reasoning_effort"] = "high"; break;
  }
}

void log_before_request(spdlog::logger& log, const JsonValue& body) {
  // Tools may be absent, hence the lookup; "messages" is read directly below, so the body must
  // already hold it.
  if (auto tools = body.find("tools"); tools != body.end()) {
    log.debug("Sending {} tools to DeepSeek", tools->size());
  }
  log.debug("Request message count: {}", body["messages"].size());
}

constexpr ChatProviderSettings kDeepseekSettings{
    .name = "deepseek",
    .log_target = "vorl_ai_llm::providers::deepseek",
    .resolve_key = deepseek_key,
    .missing_key_error = "DeepSeek API key not found. Set DEEPSEEK_API_KEY env var",
    .refusal_prefix = "DeepSeek API error: ",
    .default_temperature = std::nullopt,
    .send_user_agent = false,
    .tool_choice_auto = true,
    .ask_for_usage = false,
    .add_thinking = deepseek_thinking,
    .log_before_request = log_before_request,
    .log_response_lines = false,
    .warn_refusal = true,
};

}  // namespace

// The table has static storage, so the reference stays valid.
const ChatProviderSettings& deepseek_settings() { return kDeepseekSettings; }

}  // namespace vorl::llm::providers
