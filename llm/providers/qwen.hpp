// The Qwen chat-completions provider.
#pragma once

#include "llm/providers/chat_provider.hpp"

namespace vorl::llm::providers {

// "qwen": key from the options, else QWEN_API_KEY, else DASHSCOPE_API_KEY;
// temperature 0.7 unless given; thinking switched by the thinking level.
[[nodiscard]] const ChatProviderSettings& qwen_settings();

class QwenProvider final : public ChatCompletionsProvider {
 public:
  explicit QwenProvider(base::http::Client client)
      : ChatCompletionsProvider(qwen_settings(), std::move(client)) {}
};

}  // namespace vorl::llm::providers
