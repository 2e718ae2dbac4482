// RFC 3339 date-times in UTC with nanosecond resolution: writing in the forms the
// system stores, reading by lenient but exact rules, and a few clock helpers.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace vorl::base {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// How many fraction digits to write. Auto writes none when the nanoseconds
// are zero, else the fewest of 3, 6 or 9 that hold them exactly; a fixed
// count truncates towards the earlier instant.
enum class FractionDigits { Auto, Zero, Three, Six, Nine };

// How UTC is spelled at the end of the text.
enum class UtcDesignator { Z, NumericOffset };  // "Z" or "+00:00"

[[nodiscard]] std::string format_rfc3339(UtcTime time, FractionDigits fraction,
                                         UtcDesignator designator);
// Auto fraction, ending in "Z".
[[nodiscard]] std::string format_utc_timestamp(UtcTime time);
// Auto fraction, ending in "+00:00".
[[nodiscard]] std::string format_utc_offset_timestamp(UtcTime time);

enum class TimeParseError {
  OutOfRange,  // a field, the offset or the instant is out of range
  Impossible,  // fields contradict each other
  NotEnough,   // fields are missing
  Invalid,     // an unexpected character
  TooShort,    // the text ended early
  TooLong,     // text is left after the date-time
  BadFormat,
};

// The message text of a parse error, e.g. "premature end of input".
[[nodiscard]] std::string_view time_parse_error_text(TimeParseError error);

// Reads an RFC 3339 date-time with any offset and converts it to UTC.
// Also accepted: "t" or a space between date and time, "z" and "UTC" (any
// case) for UTC, "+hhmm" without colon, U+2212 as the minus sign, white
// space after the text, any number of fraction digits (beyond nine they are
// dropped), and second 60, which counts into the following minute because a
// clock of UTC instants cannot hold a leap second. Years that UtcTime cannot
// hold (outside about 1677-2262) are out of range.
[[nodiscard]] std::expected<UtcTime, TimeParseError> parse_rfc3339(std::string_view text);

[[nodiscard]] UtcTime utc_now();

// The local calendar date of `time` as YYYY-MM-DD, for file names.
[[nodiscard]] std::string local_date_text(UtcTime time);
[[nodiscard]] std::string local_date_today();

}  // namespace vorl::base
