// The log form of durations: the unit it reaches, every significant decimal.
#include "base/log_forms.hpp"

#include <gtest/gtest.h>

namespace vorl::base {
namespace {

using std::chrono::nanoseconds;

TEST(LogFormsTest, ElapsedTimesTakeTheirLargestUnit) {
  const std::vector<std::pair<std::int64_t, const char*>> cases = {
      {0, "0ns"},          {999, "999ns"},         {1'000, "1µs"},         {1'500, "1.5µs"},
      {1'000'001, "1.000001ms"}, {250'000'000, "250ms"}, {2'000'000'000, "2s"}, {3'050'000'000, "3.05s"},
      {-5, "0ns"},
  };
  for (const auto& [nanos, text] : cases) EXPECT_EQ(elapsed_text(nanoseconds(nanos)), text) << nanos;
}

}  // namespace
}  // namespace vorl::base
