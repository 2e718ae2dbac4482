// Cost of a reply from token counts and per-token prices.
#include "llm/usage.hpp"

#include <gtest/gtest.h>

namespace vorl::llm {
namespace {

// Runs complete_usage on small hand-worked records and compares the cost, part by part, with the
// expected money. One helper fills the counts and the other turns catalogue prices into per-token
// ones, so each test states only its numbers.
Usage counts(std::uint32_t input, std::uint32_t output, std::uint32_t cache_read = 0,
             std::uint32_t cache_write = 0) {
  Usage usage;
  usage.input = input;
  usage.output = output;
  usage.cache_read = cache_read;
  usage.cache_write = cache_write;
  return usage;
}

// The application builds per-token prices from 32-bit per-million catalogue
// prices this way.
Cost prices_from_catalogue(float input, float output, float cache_read = 0, float cache_write = 0) {
  // Widening to double before dividing carries the float's own rounding into the price, so
  // expected values must start from the same float.
  auto per_token = [](float per_million) { return static_cast<double>(per_million) / 1'000'000.0; };
  return {per_token(input), per_token(output), per_token(cache_read), per_token(cache_write), 0.0};
}

TEST(UsageTest, MillionInputTokensAtCataloguePriceThreeCostThree) {
  Usage usage = counts(1'000'000, 0);
  complete_usage(usage, prices_from_catalogue(3.0F, 15.0F));
  EXPECT_DOUBLE_EQ(usage.cost.input, 3.0);
  EXPECT_DOUBLE_EQ(usage.cost.total, 3.0);
  EXPECT_EQ(usage.total_tokens, 1'000'000U);
}

TEST(UsageTest, CacheCostsAtTheCataloguesCachePricesElseDerivedFromTheInputPrice) {
  // Taken from 0.14F, not the double 0.14: the two differ by far more than EXPECT_DOUBLE_EQ
  // tolerates.
  const double in = static_cast<double>(0.14F) / 1e6;
  struct Case {
    const char* name;
    Cost prices;
    CachedTokens cached;
    double cost_input;
    double cache_read;
    double cache_write;
  };
  // The expected costs assume the counts set in the loop: 1000 input, 200 cache reads, 40 cache
  // writes. The last case bills 1000 - 200 = 800 input tokens and, having no write price, falls
  // back to 1.25 times the input price.
  const Case cases[] = {
      {"no cache prices, cached beside input", prices_from_catalogue(0.14F, 0.28F), CachedTokens::BesideInput,
       1000.0 * in, 200.0 * in * 0.1, 40.0 * in * 1.25},
      {"the catalogue's cache prices", prices_from_catalogue(0.14F, 0.28F, 0.014F, 0.2F), CachedTokens::BesideInput,
       1000.0 * in, 200.0 * static_cast<double>(0.014F) / 1e6, 40.0 * static_cast<double>(0.2F) / 1e6},
      {"cached among input", prices_from_catalogue(0.14F, 0.28F, 0.014F), CachedTokens::AmongInput,
       800.0 * in, 200.0 * static_cast<double>(0.014F) / 1e6, 40.0 * in * 1.25},
  };
  for (const Case& c : cases) {
    Usage usage = counts(1000, 500, 200, 40);
    complete_usage(usage, c.prices, c.cached);
    EXPECT_DOUBLE_EQ(usage.cost.input, c.cost_input) << c.name;
    // 500 tokens at 0.28 per million cost 0.00014; the tolerance absorbs the rounding of 0.28F.
    EXPECT_NEAR(usage.cost.output, 0.00014, 1e-10) << c.name;
    EXPECT_DOUBLE_EQ(usage.cost.cache_read, c.cache_read) << c.name;
    EXPECT_DOUBLE_EQ(usage.cost.cache_write, c.cache_write) << c.name;
    EXPECT_DOUBLE_EQ(usage.cost.total,
                     usage.cost.input + usage.cost.output + usage.cost.cache_read + usage.cost.cache_write)
        << c.name;
    EXPECT_EQ(usage.total_tokens, 1500U) << c.name;
  }
}

TEST(UsageTest, TotalTokensLeavesCacheCountsOut) {
  Usage usage = counts(10, 5, 100);
  // With a zero input price the fallback cache prices are zero too, so 100 cache reads cost
  // nothing.
  complete_usage(usage, Cost{});
  EXPECT_EQ(usage.total_tokens, 15U);
  EXPECT_EQ(usage.cost, Cost{});
}

}  // namespace
}  // namespace vorl::llm
