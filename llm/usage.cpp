// The one rule by which token counts and prices become a cost.
#include "llm/usage.hpp"

namespace vorl::llm {

void complete_usage(Usage& usage, const Cost& p) {
  usage.total_tokens = usage.input + usage.output;
  Cost& c = usage.cost;
  c.input = static_cast<double>(usage.input) * p.input;
  c.output = static_cast<double>(usage.output) * p.output;
  c.cache_read = static_cast<double>(usage.cache_read) * p.input * 0.1;
  c.cache_write = static_cast<double>(usage.cache_write) * p.input * 1.25;
  c.total = c.input + c.output;
}

}  // namespace vorl::llm
