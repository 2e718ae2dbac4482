// Cost of a reply from token counts and per-token prices.
#include "llm/usage.hpp"

#include <gtest/gtest.h>

namespace vorl::llm {
namespace {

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

TEST(UsageTest, CacheCostsDeriveFromInputPriceAndStayOutOfTotal) {
  Usage usage = counts(1000, 500, 200, 40);
  // Own cache prices that must not be consulted.
  complete_usage(usage, prices_from_catalogue(0.14F, 0.28F, 99.0F, 99.0F));
  const double in = static_cast<double>(0.14F) / 1e6;
  EXPECT_NEAR(usage.cost.input, 0.00014, 1e-10);
  EXPECT_NEAR(usage.cost.output, 0.00014, 1e-10);
  EXPECT_DOUBLE_EQ(usage.cost.cache_read, 200.0 * in * 0.1);
  EXPECT_NEAR(usage.cost.cache_read, 0.0000028, 1e-12);
  EXPECT_DOUBLE_EQ(usage.cost.cache_write, 40.0 * in * 1.25);
  EXPECT_DOUBLE_EQ(usage.cost.total, usage.cost.input + usage.cost.output);
  EXPECT_NEAR(usage.cost.total, 0.00028, 1e-10);
}

TEST(UsageTest, TotalTokensLeavesCacheCountsOut) {
  Usage usage = counts(10, 5, 100);
  complete_usage(usage, Cost{});
  EXPECT_EQ(usage.total_tokens, 15U);
  EXPECT_EQ(usage.cost, Cost{});
}

}  // namespace
}  // namespace vorl::llm
