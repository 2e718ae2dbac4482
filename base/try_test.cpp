/*
 * Checks VORL_TRY inside a function that adds up digits, both where it yields a value and where it
 * yields nothing.
 */
#include "base/try.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <string>

namespace {

std::expected<int, std::string> parse_digit(char c) {
  if (c < '0' || c > '9') return std::unexpected(std::string("not a digit: ") + c);
  return c - '0';
}

std::expected<void, std::string> check(bool ok) {
  if (!ok) return std::unexpected(std::string("check failed"));
  return {};
}

std::expected<int, std::string> sum_digits(const std::string& text, bool ok) {
  int sum = 0;
  // The return inside the macro leaves sum_digits itself, so "1x3y" stops at x and y is never
  // parsed.
  for (char c : text) sum += VORL_TRY(parse_digit(c));
  VORL_TRY(check(ok));
  return sum;
}

}  // namespace

TEST(Try, YieldsValuesAndReturnsTheFirstError) {
  EXPECT_EQ(sum_digits("123", true).value(), 6);
  EXPECT_EQ(sum_digits("1x3y", true).error(), "not a digit: x");
  EXPECT_EQ(sum_digits("12", false).error(), "check failed");
}
