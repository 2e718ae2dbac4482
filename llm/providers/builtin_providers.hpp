// The table of built-in providers that register_builtin_providers installs.
#pragma once

#include <span>

#include "base/http/client.hpp"
#include "llm/enums.hpp"
#include "llm/provider.hpp"

namespace vorl::llm::providers {

// One registry entry: the API kind and how to build its provider around a
// fresh HTTP client.
struct BuiltinProvider {
  Api api;
  ProviderHandle (*make)(base::http::Client client);
};

// In registration order.
[[nodiscard]] std::span<const BuiltinProvider> builtin_providers();

}  // namespace vorl::llm::providers
