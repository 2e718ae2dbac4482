// The MiniMax chat-completions provider.
#pragma once

#include "llm/providers/chat_provider.hpp"

namespace vorl::llm::providers {

// "minimax": key from the options, else MINIMAX_API_KEY; temperature 0.7
// unless given; the thinking level plays no part.
[[nodiscard]] const ChatProviderSettings& minimax_settings();

class MiniMaxProvider final : public ChatCompletionsProvider {
 public:
  explicit MiniMaxProvider(base::http::Client client)
      : ChatCompletionsProvider(minimax_settings(), std::move(client)) {}
};

}  // namespace vorl::llm::providers
