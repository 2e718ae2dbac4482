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

// Fills total_tokens and cost from the four counts and per-token prices.
// Cache costs derive from the input price (x0.1 read, x1.25 write); the
// model's own cache prices are not used and the cache costs stay out of the
// total.
void complete_usage(Usage& usage, const Cost& prices_per_token);

}  // namespace vorl::llm
