// Per-call options handed to a provider; every field may be absent, and a
// provider then uses its own defaults and key sources.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/cancel.hpp"
#include "llm/enums.hpp"

namespace vorl::llm {

struct StreamOptions {
  std::optional<std::string> api_key;
  std::optional<std::string> session_id;  // passed on; no provider reads it
  std::optional<float> temperature;
  std::optional<std::uint32_t> max_tokens;
  std::optional<std::map<std::string, std::string>> headers;
  // When cancelled, the provider stops and reports Error with reason Aborted.
  std::optional<base::CancelToken> cancel_token;
  std::optional<ThinkingLevel> thinking_level;
};

}  // namespace vorl::llm
