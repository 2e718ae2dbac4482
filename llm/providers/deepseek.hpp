// The DeepSeek chat-completions provider.
#pragma once

#include "llm/providers/chat_provider.hpp"

namespace vorl::llm::providers {

// "deepseek": key from the options, else DEEPSEEK_API_KEY; automatic tool
// choice and a reasoning effort from the thinking level.
[[nodiscard]] const ChatProviderSettings& deepseek_settings();

class DeepSeekProvider final : public ChatCompletionsProvider {
 public:
  explicit DeepSeekProvider(base::http::Client client)
      : ChatCompletionsProvider(deepseek_settings(), std::move(client)) {}
};

}  // namespace vorl::llm::providers
