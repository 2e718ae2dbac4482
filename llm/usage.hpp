// Token counts of one reply and what they cost.
#pragma once

#include <cstdint>

namespace vorl::llm {

// As a model's prices: money per single token (total unused, 0). As a
// reply's cost: the money spent, total = input + output.
struct Cost {
  double input = 0.0;
  double output = 0.0;
  double cache_read = 0.0;
  double cache_write = 0.0;
  double total = 0.0;
  bool operator==(const Cost&) const = default;
};

struct Usage {
  std::uint32_t input = 0;
  std::uint32_t output = 0;
  std::uint32_t cache_read = 0;
  std::uint32_t cache_write = 0;
  std::uint32_t total_tokens = 0;
  Cost cost;
  bool operator==(const Usage&) const = default;
};

// How a service counts the prompt tokens it served from its cache: among the
// input tokens (chat completions) or beside them (Messages).
enum class CachedTokens : std::uint8_t { AmongInput, BesideInput };

// Fills total_tokens (input + output) and cost from the four counts and the
// model's per-token prices: the uncached input at the input price, the cache
// reads and writes at the model's cache prices, or where the catalogue gives
// none at the input price x0.1 (read) and x1.25 (write). The total is the sum
// of the four.
void complete_usage(Usage& usage, const Cost& prices_per_token,
                    CachedTokens cached = CachedTokens::BesideInput);

}  // namespace vorl::llm
