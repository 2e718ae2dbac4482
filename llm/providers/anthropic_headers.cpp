// The Messages protocol's header set.
#include "llm/providers/anthropic_headers.hpp"

#include <string>

#include "llm/registry.hpp"

namespace vorl::llm::providers {

// Gives the key in two forms, as a Bearer token and bare in x-api-key, so a server that reads
// either one finds it; the body is declared JSON.
void set_anthropic_headers(base::http::Request& request, std::string_view api_key) {
  request.set_header("authorization", "Bearer " + std::string(api_key));
  request.set_header("x-api-key", api_key);
  request.set_header("content-type", "application/json");
  request.set_header("anthropic-version", kAnthropicVersion);
  request.set_header("user-agent", get_user_agent());
}

}  // namespace vorl::llm::providers
