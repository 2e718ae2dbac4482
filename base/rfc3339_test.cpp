// Tests of RFC 3339 writing and reading.
#include "base/rfc3339.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

namespace vorl::base {
namespace {

using namespace std::chrono;

// Builds the instant with chrono arithmetic alone, so expected values do not depend on the reader
// or writer being tested. Nothing is range-checked; the caller passes a real date within the
// clock's range.
UtcTime at(int y, unsigned m, unsigned d, int hh, int mm, int ss, std::int64_t ns = 0) {
  return UtcTime(sys_days(year{y} / month{m} / day{d}) + hours(hh) + minutes(mm) + seconds(ss) +
                 nanoseconds(ns));
}

TEST(Rfc3339Format, AutoFractionUsesFewestOf369Digits) {
  // Each row needs a different length or padding. 123'456'700 would fit in seven digits but gets
  // nine, since only 3, 6 and 9 are used, and 1 shows that leading zeros survive.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "2025-03-04T07:06:05Z"},
      {500'000'000, "2025-03-04T07:06:05.500Z"},
      {1'000'000, "2025-03-04T07:06:05.001Z"},
      {123'456'000, "2025-03-04T07:06:05.123456Z"},
      {123'456'700, "2025-03-04T07:06:05.123456700Z"},
      {1, "2025-03-04T07:06:05.000000001Z"},
  };
  for (const auto& [ns, expected] : cases) {
    EXPECT_EQ(format_utc_timestamp(at(2025, 3, 4, 7, 6, 5, ns)), expected);
  }
  EXPECT_EQ(format_utc_offset_timestamp(at(2025, 3, 4, 7, 6, 5, 123'456'700)),
            "2025-03-04T07:06:05.123456700+00:00");
}

TEST(Rfc3339Format, FixedFractionTruncates) {
  // Chosen so that rounding would show: to whole seconds it would carry into the year 2000, and to
  // three digits it would give .988 instead of .987.
  const UtcTime t = at(1999, 12, 31, 23, 59, 59, 987'654'321);
  EXPECT_EQ(format_rfc3339(t, FractionDigits::Zero, UtcDesignator::Z), "1999-12-31T23:59:59Z");
  EXPECT_EQ(format_rfc3339(t, FractionDigits::Three, UtcDesignator::Z), "1999-12-31T23:59:59.987Z");
  EXPECT_EQ(format_rfc3339(t, FractionDigits::Six, UtcDesignator::NumericOffset),
            "1999-12-31T23:59:59.987654+00:00");
  EXPECT_EQ(format_rfc3339(t, FractionDigits::Nine, UtcDesignator::Z),
            "1999-12-31T23:59:59.987654321Z");
  // A fixed count writes its zeros even when there is no fraction, where Auto would write nothing.
  EXPECT_EQ(format_rfc3339(at(2025, 1, 1, 0, 0, 0), FractionDigits::Six, UtcDesignator::Z),
            "2025-01-01T00:00:00.000000Z");
}

TEST(Rfc3339Format, TimesBeforeEpochAndAtClockLimits) {
  // One nanosecond before the epoch must fall on the last day of 1969, which tests the correction
  // of the negative remainder.
  EXPECT_EQ(format_utc_timestamp(UtcTime(nanoseconds(-1))), "1969-12-31T23:59:59.999999999Z");
  // The midnight that begins this day lies before the clock's range, so a writer that turned the
  // day back into nanoseconds would overflow here.
  EXPECT_EQ(format_utc_timestamp(UtcTime::min()), "1677-09-21T00:12:43.145224192Z");
  EXPECT_EQ(format_utc_timestamp(UtcTime::max()), "2262-04-11T23:47:16.854775807Z");
}

TEST(Rfc3339, RoundTripsEveryFractionForm) {
  // Between them the times give no fraction, three digits (".120"), six (".000001") and nine. The
  // two limits also show that the reader accepts the very first and last instants UtcTime can
  // hold.
  const std::vector<UtcTime> times = {
      at(2025, 3, 4, 7, 6, 5),
      at(2025, 3, 4, 7, 6, 5, 120'000'000),
      at(2000, 2, 29, 12, 0, 0, 1000),
      at(1970, 1, 1, 0, 0, 0, 1),
      UtcTime(nanoseconds(-1)),
      UtcTime::min(),
      UtcTime::max(),
  };
  for (const UtcTime t : times) {
    for (const auto designator : {UtcDesignator::Z, UtcDesignator::NumericOffset}) {
      const std::string text = format_rfc3339(t, FractionDigits::Auto, designator);
      const auto back = parse_rfc3339(text);
      // ASSERT leaves the test on failure, so the next line never dereferences a result that holds
      // an error.
      ASSERT_TRUE(back.has_value()) << text;
      EXPECT_EQ(*back, t) << text;
    }
  }
}

TEST(Rfc3339Parse, AcceptedFormsGiveTheUtcInstant) {
  // Input on the left, the same instant in the writer's form on the right. The row with U+2212
  // splits its literal because a hex escape takes in every hex digit that follows, and "\x92"
  // would swallow "0430". The row with -23:59 adds nearly a day: 23:30 plus 23:59 is 47:29, so
  // 23:29 on the next day, here in the next year.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2025-03-04T07:06:05Z", "2025-03-04T07:06:05Z"},
      {"2025-03-04t07:06:05z", "2025-03-04T07:06:05Z"},
      {"2025-03-04 07:06:05UTC", "2025-03-04T07:06:05Z"},
      {"2025-03-04 07:06:05uTc", "2025-03-04T07:06:05Z"},
      {"2025-03-04T15:06:05+08:00", "2025-03-04T07:06:05Z"},
      {"2025-03-04T15:06:05+0800", "2025-03-04T07:06:05Z"},
      {"2025-03-04T02:36:05-04:30", "2025-03-04T07:06:05Z"},
      {"2025-03-04T02:36:05\xE2\x88\x92"
       "0430",
       "2025-03-04T07:06:05Z"},
      {"2025-03-04T00:30:00+01:00", "2025-03-03T23:30:00Z"},  // the day changes
      {"2025-12-31T23:30:00-23:59", "2026-01-01T23:29:00Z"},
      {"2025-03-04T07:06:05.5Z", "2025-03-04T07:06:05.500Z"},
      {"2025-03-04T07:06:05.123456789Z", "2025-03-04T07:06:05.123456789Z"},
      {"2025-03-04T07:06:05.1234567891234Z", "2025-03-04T07:06:05.123456789Z"},
      {"2025-03-04T07:06:05Z \t\n", "2025-03-04T07:06:05Z"},
      {"2025-03-04T07:06:05Z\xE3\x80\x80", "2025-03-04T07:06:05Z"},  // ideographic space
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"2016-12-31T23:59:60Z", "2017-01-01T00:00:00Z"},  // leap second
      {"2016-12-31T23:59:60.5Z", "2017-01-01T00:00:00.500Z"},
      {"1677-09-21T00:12:43.145224192Z", "1677-09-21T00:12:43.145224192Z"},
  };
  for (const auto& [input, expected] : cases) {
    const auto parsed = parse_rfc3339(input);
    ASSERT_TRUE(parsed.has_value()) << input << ": " << time_parse_error_text(parsed.error());
    // Compares text, not instants, so a mismatch prints readable dates.
    EXPECT_EQ(format_utc_timestamp(*parsed), expected) << input;
  }
}

TEST(Rfc3339Parse, EachFaultGivesItsErrorText) {
  // Rows are grouped by the error expected. Some turn on where a reader stops: "20250-03" has its
  // four year digits and then meets '0' instead of '-'. " Z" is Invalid because white space is
  // allowed only after the offset, and "+08:00:00" is trailing input because the offset is
  // complete after its minutes. The rows ending in 145224191 and 854775808 lie one nanosecond
  // outside the clock's limits.
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"", "premature end of input"},
      {"2025", "premature end of input"},
      {"2025-03-04", "premature end of input"},
      {"2025-03-04T07:06", "premature end of input"},
      {"2025-03-04T07:06:05", "premature end of input"},
      {"2025-03-04T07:06:05.", "premature end of input"},
      {"2025-03-04T07:06:05+08", "premature end of input"},
      {"2025-03-04T07:06:05+08:", "premature end of input"},
      {"2025-03-04T07:06:05U", "premature end of input"},
      {"2025-03-04T07:06:05UT", "premature end of input"},
      {" 2025-03-04T07:06:05Z", "input contains invalid characters"},
      {"+2025-03-04T07:06:05Z", "input contains invalid characters"},
      {"2025-3-04T07:06:05Z", "input contains invalid characters"},
      {"2025/03/04T07:06:05Z", "input contains invalid characters"},
      {"20250-03-04T07:06:05Z", "input contains invalid characters"},
      {"2025-03-04X07:06:05Z", "input contains invalid characters"},
      {"2025-03-04T07:06:05.xZ", "input contains invalid characters"},
      {"2025-03-04T07:06:05 Z", "input contains invalid characters"},
      {"2025-03-04T07:06:05GMT", "input contains invalid characters"},
      {"2025-03-04T07:06:05UTX", "input contains invalid characters"},
      {"2025-03-04T07:06:05+8:00", "input contains invalid characters"},
      {"2025-03-04T07:06:05+08-00", "input contains invalid characters"},
      {"2025-03-04T07:06:05\xE2\x88\x93"
       "08:00",
       "input contains invalid characters"},
      {"2025-03-04T07:06:05Zjunk", "trailing input"},
      {"2025-03-04T07:06:05Z x", "trailing input"},
      {"2025-03-04T07:06:05+08:00:00", "trailing input"},
      {"2025-03-04T07:06:05Z\xFF", "trailing input"},
      {"2025-13-04T07:06:05Z", "input is out of range"},
      {"2025-00-04T07:06:05Z", "input is out of range"},
      {"2025-02-30T07:06:05Z", "input is out of range"},
      {"2025-02-29T07:06:05Z", "input is out of range"},
      {"2025-04-31T07:06:05Z", "input is out of range"},
      {"2025-03-00T07:06:05Z", "input is out of range"},
      {"2025-03-04T24:00:00Z", "input is out of range"},
      {"2025-03-04T07:60:05Z", "input is out of range"},
      {"2025-03-04T07:06:61Z", "input is out of range"},
      {"2025-03-04T07:06:05+24:00", "input is out of range"},
      {"2025-03-04T07:06:05-2400", "input is out of range"},
      {"2025-03-04T07:06:05+08:60", "input is out of range"},
      {"1677-09-21T00:12:43.145224191Z", "input is out of range"},
      {"2262-04-11T23:47:16.854775808Z", "input is out of range"},
      {"0000-01-01T00:00:00Z", "input is out of range"},
      {"9999-12-31T23:59:59Z", "input is out of range"},
      // Syntax is checked before ranges.
      {"2025-13-04T07:06:05", "premature end of input"},
  };
  for (const auto& [input, expected] : cases) {
    const auto parsed = parse_rfc3339(input);
    ASSERT_FALSE(parsed.has_value()) << input;
    // PrintToString quotes the input and escapes unprintable bytes, so the empty text and the one
    // ending in 0xFF can be told apart in a failure.
    EXPECT_EQ(time_parse_error_text(parsed.error()), expected) << ::testing::PrintToString(input);
  }
}

// The fixed grammar never produces these kinds; their texts are still exact.
TEST(Rfc3339, ErrorTextsOfKindsParsingCannotReach) {
  // The text for BadFormat is also what the function returns after its switch, so that row holds
  // by either route.
  const std::vector<std::pair<TimeParseError, std::string_view>> cases = {
      {TimeParseError::Impossible, "no possible date and time matching input"},
      {TimeParseError::NotEnough, "input is not enough for unique date and time"},
      {TimeParseError::BadFormat, "bad or unsupported format string"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(time_parse_error_text(error), text);
}

TEST(Rfc3339, NowAndLocalDate) {
  const UtcTime before = utc_now();
  const UtcTime now = utc_now();
  // Equal readings are allowed, since both calls may fall within one tick of the clock.
  EXPECT_LE(before, now);
  EXPECT_LT(now - time_point_cast<nanoseconds>(system_clock::now()), seconds(1));
  // Today's date depends on the machine's clock and zone, so only the shape is checked;
  // regex_match has to cover the whole text.
  EXPECT_TRUE(std::regex_match(local_date_today(), std::regex(R"(\d{4}-\d{2}-\d{2})")));
  // POSIX zone strings need no zone database.
  setenv("TZ", "UTC", 1);
  // POSIX does not require localtime_r to look at TZ again, so each change of the variable is
  // followed by tzset.
  tzset();
  EXPECT_EQ(local_date_text(at(2024, 2, 29, 23, 30, 0)), "2024-02-29");
  // In a POSIX zone string the number counts hours west of Greenwich, so -9 means nine hours ahead
  // of UTC. 23:30 on 29 February becomes 08:30 on 1 March, which shows that the local date is used
  // and not the UTC one.
  setenv("TZ", "JST-9", 1);
  tzset();
  EXPECT_EQ(local_date_text(at(2024, 2, 29, 23, 30, 0)), "2024-03-01");
  // The environment belongs to the whole process, so the zone is removed, and tzset run again, to
  // keep later tests from running in JST.
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace vorl::base
