// The built-in providers and register_builtin_providers.
#include "llm/providers/builtin_providers.hpp"

#include <array>
#include <memory>

#include "llm/provider_http.hpp"
#include "llm/providers/anthropic.hpp"
#include "llm/providers/deepseek.hpp"
#include "llm/providers/minimax.hpp"
#include "llm/providers/openai.hpp"
#include "llm/providers/qwen.hpp"
#include "llm/registry.hpp"

namespace vorl::llm::providers {
namespace {

// Ties each built-in Api value to a factory and fills the provider registry from that table.
// register_builtin_providers walks the entries, creates an HTTP client for each and moves it into
// the provider that the factory builds.
template <class Provider>
ProviderHandle make(base::http::Client client) {
  return std::make_shared<const Provider>(std::move(client));
}

// Two Api values share AnthropicCompatProvider, yet each entry's factory call creates its own
// instance.
constexpr std::array kBuiltins{
    BuiltinProvider{Api::DeepSeekChat, make<DeepSeekProvider>},
    BuiltinProvider{Api::Qwen3Chat, make<QwenProvider>},
    BuiltinProvider{Api::MiniMaxChat, make<MiniMaxProvider>},
    BuiltinProvider{Api::AnthropicMessages, make<AnthropicCompatProvider>},
    BuiltinProvider{Api::AnthropicCompatMessages, make<AnthropicCompatProvider>},
    BuiltinProvider{Api::OpenAiCompletions, make<OpenAiCompatProvider>},
};

}  // namespace

// The span views an array with static storage, so it stays valid for the whole program.
std::span<const BuiltinProvider> builtin_providers() { return kBuiltins; }

}  // namespace vorl::llm::providers

namespace vorl::llm {

std::expected<void, std::string> register_builtin_providers() {
  for (const providers::BuiltinProvider& entry : providers::builtin_providers()) {
    auto client = make_provider_http_client();
    // Stops at the first client that cannot be made; entries inserted before it stay in the
    // registry.
    if (!client) return std::unexpected(client.error().message);
    PROVIDER_REGISTRY().insert(entry.api, entry.make(std::move(*client)));
  }
  return {};
}

}  // namespace vorl::llm
