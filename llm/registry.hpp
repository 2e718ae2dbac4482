// The process-wide map from Api to provider, the shared User-Agent text, and
// the library's entry for streaming a reply.
#pragma once

#include <array>
#include <expected>
#include <shared_mutex>
#include <string>

#include "llm/enums.hpp"
#include "llm/error.hpp"
#include "llm/provider.hpp"

namespace vorl::llm {

// Thread-safe: the lock is held only while a handle is stored or copied, never
// while a provider runs. Nothing is ever removed.
class ProviderRegistry {
 public:
  // Replaces a provider already registered for `api`; handles held elsewhere
  // stay valid.
  void insert(Api api, ProviderHandle provider);
  [[nodiscard]] ProviderHandle get(Api api) const;

 private:
  mutable std::shared_mutex mutex_;
  std::array<ProviderHandle, kApiCount> providers_{};
};

// The registry, created empty on first use; lives for the whole process.
[[nodiscard]] ProviderRegistry& PROVIDER_REGISTRY();

// Builds the built-in providers, each with its own HTTP client, and registers
// them: deep-seek-chat, qwen3-chat, mini-max-chat, anthropic-messages,
// anthropic-compat-messages (a second instance), open-ai-completions.
// Defined with the providers in llm/providers/.
[[nodiscard]] std::expected<void, std::string> register_builtin_providers();

// The provider registered for `api`, or null.
[[nodiscard]] ProviderHandle get_provider(Api api);

// The User-Agent text, "dozarudo/local" until set; readers get a copy.
void set_user_agent(std::string text);
[[nodiscard]] std::string get_user_agent();

// Streams a reply through the provider registered for the model's api, after
// the "[LLM Stream]" log lines. Fails at once, with "Provider not registered
// for {}" (the Api's display name), when there is none.
[[nodiscard]] std::expected<EventStreamPtr, LlmError> llm_stream(const Model& model,
                                                                 const Context& context,
                                                                 const StreamOptions& options);

}  // namespace vorl::llm
