// The provider for any OpenAI-compatible chat-completions server.
#pragma once

#include "llm/providers/chat_provider.hpp"

namespace vorl::llm::providers {

// "openai-compat": key from the options, else the "Authorization" entry of the
// model's headers, else of the options' headers; sends the User-Agent.
[[nodiscard]] const ChatProviderSettings& openai_compat_settings();

class OpenAiCompatProvider final : public ChatCompletionsProvider {
 public:
  explicit OpenAiCompatProvider(base::http::Client client)
      : ChatCompletionsProvider(openai_compat_settings(), std::move(client)) {}
};

}  // namespace vorl::llm::providers
