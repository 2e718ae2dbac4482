// Float layout over std::to_chars's shortest round-trip digits.
#include "base/json/float_format.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace vorl::base::json {
namespace {

// digits d1 d2 ... dn with the value d1.d2...dn × 10^exponent.
struct Decimal {
  char digits[32];
  int length = 0;
  int exponent = 0;
};

template <class F>
Decimal shortest(F value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;  // 64 bytes always suffice
  Decimal d;
  const char* p = buf;
  for (; p != end && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') d.digits[d.length++] = *p;
  if (p != end) {
    ++p;
    if (*p == '+') ++p;  // from_chars takes a minus sign only
    std::from_chars(p, end, d.exponent);
  }
  return d;
}

void append_exponent(std::string& out, int e) {
  char buf[8];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, e);
  (void)ec;
  out.append(buf, end);
}

// Fixed notation while the integer part has at most `max_int` digits and a
// small value has fewer than `max_zeros` zeros after the point; else d.ddde±x.
template <class F>
void layout(std::string& out, F value, int max_int, int max_zeros) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::signbit(value)) out += '-';
  Decimal d = shortest(std::fabs(value));
  std::string_view digits(d.digits, static_cast<std::size_t>(d.length));
  const int length = d.length;
  const int kk = d.exponent + 1;  // 10^(kk-1) <= value < 10^kk
  if (length <= kk && kk <= max_int) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - length), '0');
    out += ".0";
  } else if (0 < kk && kk <= max_int) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (-max_zeros < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    append_exponent(out, kk - 1);
  }
}

}  // namespace

void append_f64(std::string& out, double value) { layout(out, value, 16, 5); }

std::string format_f64(double value) {
  std::string out;
  append_f64(out, value);
  return out;
}

void append_f32(std::string& out, float value) { layout(out, value, 13, 6); }

std::string format_f32(float value) {
  std::string out;
  append_f32(out, value);
  return out;
}

}  // namespace vorl::base::json
