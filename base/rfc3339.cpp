// RFC 3339 writing and a hand-written reader (the standard library in use has
// no chrono::parse); syntax is checked left to right before any field range.
#include "base/rfc3339.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <ctime>
#include <limits>

#include "base/unicode_text.hpp"
#include "base/utf8.hpp"

namespace vorl::base {
namespace {

using std::chrono::nanoseconds;
using Err = TimeParseError;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// The product is formed in 64 bits because kNanosPerSecond is already an int64; 86'400'000'000'000
// would not fit in an int.
constexpr std::int64_t kNanosPerDay = 86'400 * kNanosPerSecond;

// Expects 0 to 999'999'999. The coarser unit is tested first, because a multiple of 1'000'000 is
// also one of 1'000: 500'000'000 gives 3, 123'456'000 gives 6 and 123'456'700 gives 9.
int auto_fraction_digits(std::int64_t nanos) {
  if (nanos == 0) return 0;
  if (nanos % 1'000'000 == 0) return 3;
  if (nanos % 1'000 == 0) return 6;
  return 9;
}

int fraction_digits(FractionDigits fraction, std::int64_t nanos) {
  switch (fraction) {
    case FractionDigits::Zero: return 0;
    case FractionDigits::Three: return 3;
    case FractionDigits::Six: return 6;
    case FractionDigits::Nine: return 9;
    case FractionDigits::Auto: break;
  }
  return auto_fraction_digits(nanos);
}

// Callers pass 0 to 9, so the result stays far inside 64 bits; 0 gives 1.
std::int64_t pow10(int n) {
  std::int64_t v = 1;
  while (n-- > 0) v *= 10;
  return v;
}

// Three bytes in UTF-8, so read_offset has to compare a prefix instead of a single char.
constexpr std::string_view kUnicodeMinus = "\xE2\x88\x92";

// Holds a view, so the text must outlive the cursor. A failed read leaves the position at the
// character that did not fit, and nothing moves it back. Callers advance only over characters they
// have looked at, which keeps pos_ from passing the end and rest() from throwing.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  [[nodiscard]] bool at_end() const { return pos_ >= text_.size(); }
  // Has no bounds check of its own: at_end() must be false first.
  [[nodiscard]] char peek() const { return text_[pos_]; }
  void advance(std::size_t n = 1) { pos_ += n; }
  [[nodiscard]] std::string_view rest() const { return text_.substr(pos_); }

  // Reads exactly `count` digits. What stands in the way decides the error: "2025-3-04" meets '-'
  // as the second month digit and is Invalid, while a text that stops there is TooShort.
  std::expected<int, Err> digits(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (at_end()) return std::unexpected(Err::TooShort);
      if (!is_digit(peek())) return std::unexpected(Err::Invalid);
      value = value * 10 + (peek() - '0');
      advance();
    }
    return value;
  }

  std::expected<void, Err> expect(char c) {
    if (at_end()) return std::unexpected(Err::TooShort);
    if (peek() != c) return std::unexpected(Err::Invalid);
    advance();
    return {};
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The numbers as written, not range-checked until to_instant. The sign is kept apart from the
// hours because "-00:30" has an hour of 0, which cannot carry a minus. The defaults already mean
// an offset of zero.
struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int64_t nanos = 0;
  int offset_sign = 1, offset_hours = 0, offset_minutes = 0;
};

// Expands to two statements, so it cannot be the body of an if without braces. `var` holds the
// whole expected, hence the `*year` below, and each use in a function needs its own name.
#define VORL_TIME_TRY(var, expr) \
  auto var = (expr);             \
  if (!var) return std::unexpected(var.error())

std::expected<void, Err> read_date(Cursor& in, Fields& f) {
  VORL_TIME_TRY(year, in.digits(4));
  VORL_TIME_TRY(dash1, in.expect('-'));
  VORL_TIME_TRY(month, in.digits(2));
  VORL_TIME_TRY(dash2, in.expect('-'));
  VORL_TIME_TRY(day, in.digits(2));
  f.year = *year;
  f.month = *month;
  f.day = *day;
  return {};
}

std::expected<void, Err> read_fraction(Cursor& in, Fields& f) {
  if (in.at_end() || in.peek() != '.') return {};
  in.advance();
  if (in.at_end()) return std::unexpected(Err::TooShort);
  if (!Cursor::is_digit(in.peek())) return std::unexpected(Err::Invalid);
  int count = 0;
  // Digits past the ninth are still checked and consumed, but not added, so nanos stays below one
  // second.
  for (; !in.at_end() && Cursor::is_digit(in.peek()); in.advance(), ++count) {
    if (count < 9) f.nanos = f.nanos * 10 + (in.peek() - '0');
  }
  // Scales a short fraction up to nanoseconds: ".5" has one digit, so 5 becomes 5 * 10^8 =
  // 500'000'000.
  if (count < 9) f.nanos *= pow10(9 - count);
  return {};
}

std::expected<void, Err> read_time(Cursor& in, Fields& f) {
  if (in.at_end()) return std::unexpected(Err::TooShort);
  if (const char c = in.peek(); c != 'T' && c != 't' && c != ' ')
    return std::unexpected(Err::Invalid);
  in.advance();
  VORL_TIME_TRY(hour, in.digits(2));
  VORL_TIME_TRY(colon1, in.expect(':'));
  VORL_TIME_TRY(minute, in.digits(2));
  VORL_TIME_TRY(colon2, in.expect(':'));
  VORL_TIME_TRY(second, in.digits(2));
  f.hour = *hour;
  f.minute = *minute;
  f.second = *second;
  return read_fraction(in, f);
}

std::expected<void, Err> read_utc_word(Cursor& in) {
  for (const char expected : std::string_view("UTC")) {
    if (in.at_end()) return std::unexpected(Err::TooShort);
    // Clearing bit 0x20 turns an ASCII lower-case letter into its capital: 'u' (0x75) becomes 'U'
    // (0x55).
    if ((in.peek() & ~0x20) != expected) return std::unexpected(Err::Invalid);
    in.advance();
  }
  return {};
}

std::expected<void, Err> read_offset(Cursor& in, Fields& f) {
  if (in.at_end()) return std::unexpected(Err::TooShort);
  const char c = in.peek();
  if (c == 'Z' || c == 'z') {
    in.advance();
    return {};
  }
  if (c == 'U' || c == 'u') return read_utc_word(in);
  if (c == '+' || c == '-') {
    f.offset_sign = c == '-' ? -1 : 1;
    in.advance();
  } else if (in.rest().starts_with(kUnicodeMinus)) {
    f.offset_sign = -1;
    in.advance(kUnicodeMinus.size());
  } else {
    return std::unexpected(Err::Invalid);
  }
  VORL_TIME_TRY(hours, in.digits(2));
  // Only the colon is optional, not the minutes: "+08" and "+08:" both end as TooShort.
  if (!in.at_end() && in.peek() == ':') in.advance();
  VORL_TIME_TRY(minutes, in.digits(2));
  f.offset_hours = *hours;
  f.offset_minutes = *minutes;
  return {};
}

// Decodes whole characters so that white space beyond ASCII, such as U+3000, is accepted. A
// malformed byte counts as trailing text.
std::expected<void, Err> read_end(Cursor& in) {
  std::string_view rest = in.rest();
  while (!rest.empty()) {
    const DecodedChar ch = decode_char(rest);
    if (!ch.valid || !is_white_space(ch.code_point)) return std::unexpected(Err::TooLong);
    rest.remove_prefix(ch.length);
  }
  return {};
}

#undef VORL_TIME_TRY

std::expected<UtcTime, Err> to_instant(const Fields& f) {
  using namespace std::chrono;
  const year_month_day date{year{f.year}, month{static_cast<unsigned>(f.month)},
                            day{static_cast<unsigned>(f.day)}};
  // date.ok() refuses month 0 or 13 and days the month lacks, such as 29 February 2025. It must
  // come before sys_days, whose result is unspecified for such dates. Second 60 passes and rolls
  // over in the sum below.
  if (!date.ok() || f.hour > 23 || f.minute > 59 || f.second > 60 || f.offset_hours > 23 ||
      f.offset_minutes > 59) {
    return std::unexpected(Err::OutOfRange);
  }
  const std::int64_t day_count = sys_days(date).time_since_epoch().count();
  const std::int64_t offset_seconds =
      f.offset_sign * (f.offset_hours * 3600 + f.offset_minutes * 60);
  // Local time is UTC plus the offset, so the offset is subtracted. The result may leave the day:
  // 00:30:00+01:00 gives 1800 - 3600 = -1800, which falls on the day before.
  const std::int64_t seconds = f.hour * 3600 + f.minute * 60 + f.second - offset_seconds;
  // Years up to 9999 overflow 64 bits here. Even the earliest valid instant needs the wider type:
  // midnight of 1677-09-21 lies below the int64 minimum, and only adding the time of day brings
  // the sum back into range.
  const __int128 total = static_cast<__int128>(day_count) * kNanosPerDay +
                         static_cast<__int128>(seconds) * kNanosPerSecond + f.nanos;
  if (total < std::numeric_limits<std::int64_t>::min() ||
      total > std::numeric_limits<std::int64_t>::max()) {
    return std::unexpected(Err::OutOfRange);
  }
  return UtcTime(nanoseconds(static_cast<std::int64_t>(total)));
}

}  // namespace

std::string format_rfc3339(UtcTime time, FractionDigits fraction, UtcDesignator designator) {
  using namespace std::chrono;
  const std::int64_t ns = time.time_since_epoch().count();
  // Floor division by hand: converting whole days back to nanoseconds could
  // overflow at the ends of the clock's range.
  std::int64_t day_count = ns / kNanosPerDay;
  std::int64_t of_day = ns % kNanosPerDay;
  // Division rounds towards zero, so an instant before 1970 leaves a negative remainder. For -1
  // ns, day 0 and remainder -1 become day -1 and 86'399'999'999'999, the last nanosecond of 1969.
  if (of_day < 0) {
    of_day += kNanosPerDay;
    --day_count;
  }
  const year_month_day date{sys_days(days(day_count))};
  const std::int64_t secs = of_day / kNanosPerSecond;
  const std::int64_t nanos = of_day % kNanosPerSecond;
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  secs / 3600, secs / 60 % 60, secs % 60);
  if (const int digits = fraction_digits(fraction, nanos); digits > 0) {
    // Dividing cuts off the digits not wanted, and the padding restores leading zeros: 1'000'000
    // with 3 digits is 1, written ".001". As of_day is not negative, cutting moves to the earlier
    // instant before 1970 too.
    out += fmt::format(".{:0{}}", nanos / pow10(9 - digits), digits);
  }
  out += designator == UtcDesignator::Z ? "Z" : "+00:00";
  return out;
}

std::string format_utc_timestamp(UtcTime time) {
  return format_rfc3339(time, FractionDigits::Auto, UtcDesignator::Z);
}

std::string format_utc_offset_timestamp(UtcTime time) {
  return format_rfc3339(time, FractionDigits::Auto, UtcDesignator::NumericOffset);
}

std::string_view time_parse_error_text(TimeParseError error) {
  switch (error) {
    case Err::OutOfRange: return "input is out of range";
    case Err::Impossible: return "no possible date and time matching input";
    case Err::NotEnough: return "input is not enough for unique date and time";
    case Err::Invalid: return "input contains invalid characters";
    case Err::TooShort: return "premature end of input";
    case Err::TooLong: return "trailing input";
    case Err::BadFormat: return "bad or unsupported format string";
  }
  // Reached only by a value that is none of the enumerators.
  return "bad or unsupported format string";
}

// The readers share one cursor, each starting where the last one stopped, and the first error ends
// the parse. Ranges wait for to_instant, so "2025-13-04T07:06:05" reports the missing offset, not
// the month.
std::expected<UtcTime, TimeParseError> parse_rfc3339(std::string_view text) {
  Cursor in(text);
  Fields fields;
  if (auto r = read_date(in, fields); !r) return std::unexpected(r.error());
  if (auto r = read_time(in, fields); !r) return std::unexpected(r.error());
  if (auto r = read_offset(in, fields); !r) return std::unexpected(r.error());
  if (auto r = read_end(in); !r) return std::unexpected(r.error());
  return to_instant(fields);
}

UtcTime utc_now() {
  return std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::now());
}

std::string local_date_text(UtcTime time) {
  // floor, not a plain cast, which would round -1 ns up to second 0 and so to the wrong side of
  // 1970.
  const std::time_t secs =
      std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
  std::tm local{};
  // localtime_r fills the caller's tm, so threads share no result buffer. If it fails, the UTC
  // date stands in: the first 10 characters of the timestamp.
  if (localtime_r(&secs, &local) == nullptr) {
    return format_rfc3339(time, FractionDigits::Zero, UtcDesignator::Z).substr(0, 10);
  }
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 1 mean 2024-02.
  return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string local_date_today() { return local_date_text(utc_now()); }

}  // namespace vorl::base
