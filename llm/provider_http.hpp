// The HTTP client each provider builds once and keeps for its whole life, so
// connections to a service are reused across calls.
#pragma once

#include <expected>

#include "base/http/client.hpp"

namespace vorl::llm {

// Connect time-out 30 s; total time-out 900 s covering the whole streamed
// reply. Fails with "Failed to create HTTP client: {}".
[[nodiscard]] std::expected<base::http::Client, base::http::Error> make_provider_http_client();

}  // namespace vorl::llm
