// The request pipeline shared by every chat-completions provider: resolve the
// key, convert the context, build and log the body, POST it to
// "{base_url}/chat/completions" and open the streamed reply. Each provider is a
// row of ChatProviderSettings.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "base/http/client.hpp"
#include "llm/json_value.hpp"
#include "llm/provider.hpp"
#include "llm/providers/provider_request.hpp"

namespace vorl::llm::providers {

// How one provider differs from the others. Plain data: rows are constants.
struct ChatProviderSettings {
  std::string_view name;
  std::string_view log_target;
  // The key from the provider's sources in order, or nothing.
  std::optional<std::string> (*resolve_key)(const Model&, const StreamOptions&);
  std::string_view missing_key_error;
  std::string_view refusal_prefix;  // "{prefix}{body}" for a non-success status
  std::optional<float> default_temperature;
  bool send_user_agent = false;
  bool tool_choice_auto = false;
  // The service sends the usage chunk of a streamed reply only when asked.
  bool ask_for_usage = false;
  // Extra body keys from the thinking level; null when the level is ignored.
  void (*add_thinking)(JsonValue& body, ThinkingLevel level) = nullptr;
  // Debug lines before the request line; null for none.
  void (*log_before_request)(spdlog::logger& log, const JsonValue& body) = nullptr;
  bool log_response_lines = false;  // status, error body and success lines at info
  bool warn_refusal = false;        // the refusal text at warn
};

// The request body of one call (keys sorted at every depth).
[[nodiscard]] JsonValue build_chat_body(const ChatProviderSettings& settings, const Model& model,
                                        const Context& context, const StreamOptions& options);

// Thread-safe: holds only its settings row and a client handle.
class ChatCompletionsProvider : public LlmProvider {
 public:
  ChatCompletionsProvider(const ChatProviderSettings& settings, base::http::Client client)
      : settings_(settings), client_(std::move(client)) {}

  [[nodiscard]] std::string name() const override { return std::string(settings_.name); }
  [[nodiscard]] std::expected<EventStreamPtr, LlmError> stream(
      const Model& model, const Context& context, const StreamOptions& options) const override;

 private:
  const ChatProviderSettings& settings_;
  base::http::Client client_;
};

}  // namespace vorl::llm::providers
