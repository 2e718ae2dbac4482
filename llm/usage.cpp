// The one rule by which token counts and prices become a cost.
#include "llm/usage.hpp"

#include <algorithm>

namespace vorl::llm {

// Overwrites total_tokens and the whole cost of the record it is given, working only from the four
// counts, which it leaves unchanged.
void complete_usage(Usage& usage, const Cost& p, CachedTokens cached) {
  usage.total_tokens = usage.input + usage.output;
  std::uint32_t uncached = usage.input;
  // The clamp keeps the unsigned subtraction from wrapping when more tokens are reported cached
  // than input; 1000 input with 200 cached leaves 800.
  if (cached == CachedTokens::AmongInput) uncached -= std::min(usage.cache_read, usage.input);
  Cost& c = usage.cost;
  c.input = static_cast<double>(uncached) * p.input;
  c.output = static_cast<double>(usage.output) * p.output;
  const double read_price = p.cache_read > 0.0 ? p.cache_read : p.input * 0.1;
  const double write_price = p.cache_write > 0.0 ? p.cache_write : p.input * 1.25;
  c.cache_read = static_cast<double>(usage.cache_read) * read_price;
  c.cache_write = static_cast<double>(usage.cache_write) * write_price;
  c.total = c.input + c.output + c.cache_read + c.cache_write;
}

}  // namespace vorl::llm
