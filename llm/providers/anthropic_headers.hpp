// The request headers of the Messages protocol, shared by the streaming
// provider and by one-off requests (session summaries) so both authenticate
// the same way.
#pragma once

#include <string_view>

#include "base/http/request.hpp"

namespace vorl::llm::providers {

inline constexpr std::string_view kAnthropicVersion = "2023-06-01";

// Sets, in this order: authorization ("Bearer <key>"), x-api-key,
// content-type (application/json), anthropic-version and user-agent. Names
// are matched case-insensitively, so a header already on the request is
// replaced, never doubled.
void set_anthropic_headers(base::http::Request& request, std::string_view api_key);

}  // namespace vorl::llm::providers
