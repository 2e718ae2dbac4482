// The provider of the Messages protocol, registered for the kinds
// anthropic-messages and anthropic-compat-messages: key, request, refusals,
// and the choice between a streamed and a single JSON reply.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/http/client.hpp"
#include "llm/provider.hpp"

namespace vorl::llm::providers {

// The key from the options, then the catalogue's (a non-empty key in the
// model's "Authorization" header), then ANTHROPIC_API_KEY for
// anthropic-messages models only (a user's own key never goes to a
// third-party host), then the model's and the options' "Authorization"
// headers as they stand ("Bearer " dropped).
[[nodiscard]] std::optional<std::string> resolve_anthropic_key(const Model& model,
                                                               const StreamOptions& options);

// Thread-safe: holds only a client handle.
class AnthropicCompatProvider : public LlmProvider {
 public:
  explicit AnthropicCompatProvider(base::http::Client client) : client_(std::move(client)) {}

  [[nodiscard]] std::string name() const override { return "anthropic-compat"; }
  [[nodiscard]] std::expected<EventStreamPtr, LlmError> stream(
      const Model& model, const Context& context, const StreamOptions& options) const override;

 private:
  base::http::Client client_;
};

}  // namespace vorl::llm::providers
