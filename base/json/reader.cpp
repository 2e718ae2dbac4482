// The strict pull reader: scalars, containers and positions.
#include "base/json/reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/json/lone_halves.hpp"
#include "base/json/string_bytes.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"

namespace vorl::base::json {
namespace {

// The -1 keeps a byte that is no hex digit apart from '0', which answers 0. For example 'e' gives
// 'e' - 'a' + 10 = 14, and so does 'E'.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Integers beyond 2^53 may be rounded, since a double holds 53 significant bits: 9007199254740993
// becomes 9007199254740992.
double Number::as_double() const noexcept {
  switch (kind) {
    case Kind::Unsigned: return static_cast<double>(unsigned_value);
    case Kind::Signed: return static_cast<double>(signed_value);
    case Kind::Float: return float_value;
  }
  return 0;
}

// Hands the number to an error in the kind it was parsed as, so the message for 300 shows an
// integer and the one for 1.5 a float.
Unexpected Number::unexpected() const noexcept {
  switch (kind) {
    case Kind::Unsigned: return Unexpected::of_unsigned(unsigned_value);
    case Kind::Signed: return Unexpected::of_signed(signed_value);
    case Kind::Float: return Unexpected::of_float(float_value);
  }
  return Unexpected::null();
}

// Counts on from the last position asked for: a stream's reader that passes
// over many values asks for positions further and further on.
Position Reader::position_at(std::size_t offset) const noexcept {
  // The cached count runs forward only. An earlier offset on the cached line still needs just a
  // subtraction, and the cache stays where it is; one on an earlier line, as after a rewind, makes
  // the count start over from the first byte.
  if (offset < lines_.offset) {
    if (offset >= lines_.line_start) return {lines_.line, offset - lines_.line_start};
    lines_ = LinesBefore{};
  }
  for (std::size_t i = lines_.offset; i < offset; ++i) {
    if (text_[i] == '\n') {
      ++lines_.line;
      lines_.line_start = i + 1;
    }
  }
  lines_.offset = offset;
  return {lines_.line, offset - lines_.line_start};
}

// For errors about a byte that was looked at but not consumed: pos_ still stands before it, so one
// is added to make the position include it.
Position Reader::peek_position() const noexcept {
  return position_at(std::min(text_.size(), pos_ + 1));
}

// An error that already has a position keeps it, so one located deeper down is not moved to where
// the reader stands now.
Error Reader::locate(Error error) const {
  if (!error.position()) error.locate(position());
  return error;
}

Error Reader::syntax_here(SyntaxCode code) const { return Error::syntax(code, position()); }
Error Reader::syntax_peek(SyntaxCode code) const { return Error::syntax(code, peek_position()); }

int Reader::skip_whitespace() noexcept {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    // Through unsigned char, a byte such as 0xFF comes back as 255. As a signed char it would be
    // -1 and look like the end of the text.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

// Start of the value readers: it leaves pos_ on the value's first byte without consuming it. The
// end of the text is a successful -1, not an error, so callers must test for it themselves.
Result<int> Reader::prepare() {
  if (pending_colon_) {
    // Cleared before the colon is checked, so the colon is taken once. A second prepare for the
    // same value, as when peek is followed by a read, just skips whitespace.
    pending_colon_ = false;
    int c = skip_whitespace();
    if (c < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingObject));
    if (c != ':') return std::unexpected(syntax_peek(SyntaxCode::ExpectedColon));
    ++pos_;
  }
  return skip_whitespace();
}

Result<void> Reader::spend_level() {
  // The budget starts at 128, so the 128th nested level brings it to 0 and fails. The bracket is
  // not consumed then, and syntax_peek counts it into the position.
  if (--depth_left_ == 0) return std::unexpected(syntax_peek(SyntaxCode::RecursionLimitExceeded));
  ++pos_;
  // Tells next_key and next_element that no comma is due before the first member or element.
  just_opened_ = true;
  return {};
}

// The caller has already consumed the first letter and passes the others, "ull" for null. What
// follows the word is not looked at: "nullx" reads as null here, and the x fails at whatever is
// read next.
Result<void> Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return std::unexpected(syntax_here(SyntaxCode::EofWhileParsingValue));
    // The byte is consumed before it is compared, so the error position includes the byte that did
    // not match.
    if (text_[pos_++] != expected) return std::unexpected(syntax_here(SyntaxCode::ExpectedSomeIdent));
  }
  return {};
}

// At '-' or a digit. Integers that overflow 64 bits become floats.
Result<Number> Reader::parse_number_body() {
  const std::size_t start = pos_;
  const std::size_t n = text_.size();
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ >= n) return std::unexpected(syntax_here(SyntaxCode::EofWhileParsingValue));
  const char first = text_[pos_++];
  std::uint64_t significand = 0;
  bool overflow = false;
  if (first == '0') {
    // A leading zero must stand alone: "01" is refused at the 1, while "0", "0.5" and "0e1" go on.
    if (pos_ < n && is_digit(text_[pos_])) return std::unexpected(syntax_peek(SyntaxCode::InvalidNumber));
  } else if (is_digit(first)) {
    significand = static_cast<std::uint64_t>(first - '0');
    while (pos_ < n && is_digit(text_[pos_])) {
      auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests whether significand * 10 + digit would pass 2^64 - 1 without computing it. With
      // 1844674407370955161 so far, a 5 still fits (18446744073709551615) and a 6 does not. Once
      // overflow is set the wrapped significand is no longer used, because the value is then
      // converted from the text.
      if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      significand = significand * 10 + digit;
      ++pos_;
    }
  } else {
    return std::unexpected(syntax_here(SyntaxCode::InvalidNumber));
  }
  // int_end and frac_end mark where the integer digits and the fraction end; the magnitude
  // estimate for out-of-range floats needs both.
  const std::size_t int_end = pos_;
  bool is_float = overflow;
  if (pos_ < n && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= n) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingValue));
    if (!is_digit(text_[pos_])) return std::unexpected(syntax_peek(SyntaxCode::InvalidNumber));
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  }
  const std::size_t frac_end = pos_;
  long exponent = 0;
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    bool exp_negative = false;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) exp_negative = text_[pos_++] == '-';
    if (pos_ >= n) return std::unexpected(syntax_here(SyntaxCode::EofWhileParsingValue));
    // Consumed first, then judged, so the error position covers the offending byte. The digit
    // itself is read back through pos_ - 1.
    if (!is_digit(text_[pos_++])) return std::unexpected(syntax_here(SyntaxCode::InvalidNumber));
    exponent = text_[pos_ - 1] - '0';
    while (pos_ < n && is_digit(text_[pos_])) {
      // Stops growing once it has reached 100000, so it stays below 1000000 and cannot overflow a
      // long, however many digits are written. The remaining digits are still consumed.
      if (exponent < 100000) exponent = exponent * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (exp_negative) exponent = -exponent;
  }
  Number number;
  if (!is_float) {
    if (!negative) {
      number.kind = Number::Kind::Unsigned;
      number.unsigned_value = significand;
    } else if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      number.kind = Number::Kind::Signed;
      // The subtraction wraps in unsigned arithmetic, which also covers the lowest value: for 2^63
      // it yields 2^63 again, and the cast makes that -2^63. Negating a signed 2^63 would
      // overflow, as no int64_t holds it.
      number.signed_value = static_cast<std::int64_t>(0 - significand);
    } else {
      number.kind = Number::Kind::Float;  // -0 and integers below the signed range
      number.float_value = -static_cast<double>(significand);
    }
    return number;
  }
  double value = 0;
  // The grammar has been checked by now, so from_chars does just the conversion. It takes the
  // slice from the sign on, and it leaves value untouched when the result is out of range.
  auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // Too small is zero; too large is an error. Decide by the decimal
    // magnitude: the place of the first non-zero digit plus the exponent.
    std::size_t digits_start = start + (negative ? 1 : 0);
    // Example: "1e400" has one integer digit, so the magnitude is 1 + 400 = 401 and the number is
    // too large. "0.001e-400" starts at 1 - 400 = -399, and the three zeros before the 1 lower it
    // to -402, so it becomes zero.
    long magnitude = static_cast<long>(int_end - digits_start) + exponent;
    for (std::size_t i = digits_start; i < frac_end; ++i) {
      char c = text_[i];
      if (c == '.') continue;
      if (c != '0') break;
      --magnitude;
    }
    if (magnitude > 0) return std::unexpected(syntax_here(SyntaxCode::NumberOutOfRange));
    // The sign survives the underflow: "-1e-400" reads as -0.0.
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc()) {
    return std::unexpected(syntax_here(SyntaxCode::InvalidNumber));
  }
  number.kind = Number::Kind::Float;
  number.float_value = value;
  return number;
}

Result<std::uint32_t> Reader::parse_hex4() {
  const std::size_t n = text_.size();
  // pos_ never passes n, so the difference cannot wrap. When the digits are cut short, the rest of
  // the text counts as read and the error stands at its end.
  if (n - pos_ < 4) {
    pos_ = n;
    return std::unexpected(syntax_here(SyntaxCode::EofWhileParsingString));
  }
  std::uint32_t v = 0;
  bool ok = true;
  for (int i = 0; i < 4; ++i) {
    int h = hex_value(text_[pos_ + static_cast<std::size_t>(i)]);
    // All four digits are consumed before a bad one is reported, so the position is the same
    // whichever digit is wrong. The mask keeps a -1 from flooding v, which is discarded in that
    // case anyway.
    ok &= h >= 0;
    v = (v << 4) | static_cast<std::uint32_t>(h & 0xF);
  }
  pos_ += 4;
  if (!ok) return std::unexpected(syntax_here(SyntaxCode::InvalidEscape));
  return v;
}

// The low half escaped at `at`, if one is there.
std::optional<std::uint32_t> Reader::low_half_escape_at(std::size_t at) const noexcept {
  // Looks ahead without moving pos_, since an escape that is not the partner must still be parsed
  // on its own. Six bytes are needed: the backslash, the u and four digits.
  if (text_.size() - at < 6 || text_[at] != '\\' || text_[at + 1] != 'u') return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int h = hex_value(text_[i]);
    if (h < 0) return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(h);
  }
  if (!is_low_half(v)) return std::nullopt;
  return v;
}

// After "\uXXXX" that is a half: with its partner, the character; else
// refused, or with lone halves let through, U+FFFD or (in a piece) the half.
Result<void> Reader::parse_half(std::uint32_t unit, bool keep_halves) {
  const std::size_t n = text_.size();
  if (options_.lone_halves) {
    // A high half can be completed by the escape right behind it; a low half met here has no
    // partner before it, or it would have been consumed together with that one.
    const auto low = is_high_half(unit) ? low_half_escape_at(pos_) : std::nullopt;
    if (low) {
      // Passes the partner's whole escape, which low_half_escape_at only looked at.
      pos_ += 6;
      append_code_point(scratch_, joined_halves(unit, *low));
    } else if (keep_halves) {
      append_lone_half(scratch_, unit);
    } else {
      scratch_ += kReplacementUtf8;
    }
    return {};
  }
  if (is_low_half(unit)) return std::unexpected(syntax_here(SyntaxCode::LoneLeadingSurrogateInHexEscape));
  for (char expected : {'\\', 'u'}) {
    if (pos_ >= n) return std::unexpected(syntax_here(SyntaxCode::EofWhileParsingString));
    if (text_[pos_++] != expected) return std::unexpected(syntax_here(SyntaxCode::UnexpectedEndOfHexEscape));
  }
  const std::uint32_t low = VORL_TRY(parse_hex4());
  if (!is_low_half(low)) return std::unexpected(syntax_here(SyntaxCode::LoneLeadingSurrogateInHexEscape));
  append_code_point(scratch_, joined_halves(unit, low));
  return {};
}

// After the opening quote. Escapes are decoded into scratch_; a string
// without escapes is a view into the text. The raw runs between escapes are
// checked as UTF-8 one by one, so that a half kept in a piece is not taken
// for a fault of the text.
Result<std::string_view> Reader::parse_string_body(bool keep_halves) {
  const std::size_t n = text_.size();
  // The current raw run is the bytes from run up to pos_. For the text ab\nc the run "ab" goes
  // into scratch_, the escape adds a line feed, and the run "c" is appended at the closing quote.
  std::size_t run = pos_;
  bool escaped = false;
  bool non_ascii = false;
  bool valid = true;
  auto check_run = [&] {
    // Pure ASCII runs skip the UTF-8 check. The result is gathered in valid and reported at the
    // closing quote, so a syntax error further on in the string is reported in its place.
    if (non_ascii) valid &= is_valid_utf8(text_.substr(run, pos_ - run));
    non_ascii = false;
  };
  // Reusing the buffer ends the life of a view that an earlier decoded string gave out.
  scratch_.clear();
  while (true) {
    StringByte byte = kPlainByte;
    // The table sorts each byte in one lookup. The loop stops at a special byte, which the code
    // below takes to be the quote, the backslash or else a control character.
    while (pos_ < n && (byte = kStringBytes[static_cast<unsigned char>(text_[pos_])]) != kSpecialByte) {
      non_ascii |= byte == kUtf8Byte;
      ++pos_;
    }
    if (pos_ >= n) return std::unexpected(syntax_here(SyntaxCode::EofWhileParsingString));
    check_run();
    const char c = text_[pos_];
    if (c == '"') {
      std::string_view out;
      if (escaped) {
        scratch_.append(text_.data() + run, pos_ - run);
        out = scratch_;
      } else {
        // Nothing was escaped, so the string is returned straight from the text without a copy.
        out = text_.substr(run, pos_ - run);
      }
      ++pos_;
      if (!valid) return std::unexpected(syntax_here(SyntaxCode::InvalidUnicodeCodePoint));
      return out;
    }
    if (c != '\\') {
      ++pos_;
      return std::unexpected(syntax_here(SyntaxCode::ControlCharacterWhileParsingString));
    }
    // The raw bytes before the backslash must go in ahead of the decoded character, or the order
    // would be lost.
    scratch_.append(text_.data() + run, pos_ - run);
    escaped = true;
    ++pos_;
    if (pos_ >= n) return std::unexpected(syntax_here(SyntaxCode::EofWhileParsingString));
    switch (text_[pos_++]) {
      case '"': scratch_ += '"'; break;
      case '\\': scratch_ += '\\'; break;
      case '/': scratch_ += '/'; break;
      case 'b': scratch_ += '\b'; break;
      case 'f': scratch_ += '\f'; break;
      case 'n': scratch_ += '\n'; break;
      case 'r': scratch_ += '\r'; break;
      case 't': scratch_ += '\t'; break;
      case 'u': {
        const std::uint32_t unit = VORL_TRY(parse_hex4());
        if (is_high_half(unit) || is_low_half(unit)) {
          VORL_TRY(parse_half(unit, keep_halves));
        } else {
          append_code_point(scratch_, static_cast<char32_t>(unit));
        }
        break;
      }
      default: return std::unexpected(syntax_here(SyntaxCode::InvalidEscape));
    }
    // The next raw run begins behind the whole escape, including a partner half that parse_half
    // consumed.
    run = pos_;
  }
}

// Builds the error for a value of the wrong type. A scalar is parsed in full first, so the message
// can show it and the position lies behind it; if the scalar is itself malformed, its syntax error
// is returned instead. An array or object is not entered, and the position then lies before its
// bracket.
Error Reader::invalid_type_here(std::string_view expected) {
  const int c = pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
  Unexpected found;
  switch (c) {
    case 'n':
      ++pos_;
      if (auto r = parse_ident("ull"); !r) return r.error();
      found = Unexpected::null();
      break;
    case 't':
    case 'f':
      ++pos_;
      if (auto r = parse_ident(c == 't' ? "rue" : "alse"); !r) return r.error();
      found = Unexpected::of_bool(c == 't');
      break;
    case '"': {
      ++pos_;
      auto s = parse_string_body();
      if (!s) return s.error();
      found = Unexpected::of_string(*s);
      break;
    }
    case '[': found = Unexpected::sequence(); break;
    case '{': found = Unexpected::map(); break;
    default:
      if (c == '-' || is_digit(c)) {
        auto num = parse_number_body();
        if (!num) return num.error();
        found = num->unexpected();
        break;
      }
      return syntax_peek(SyntaxCode::ExpectedSomeValue);
  }
  return locate(invalid_type(found, expected));
}

// Leaves the value in place but takes the colon before it. next_key knows an unread value by that
// pending colon, so after peek the caller must read or skip the value itself.
Result<Kind> Reader::peek() {
  const int c = VORL_TRY(prepare());
  switch (c) {
    case -1: return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingValue));
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default:
      if (c == '-' || is_digit(c)) return Kind::Number;
      return std::unexpected(syntax_peek(SyntaxCode::ExpectedSomeValue));
  }
}

Result<void> Reader::read_null(std::string_view expected) {
  const int c = VORL_TRY(prepare());
  // The end of the text is tested before the type, so cut-off input reports EofWhileParsingValue
  // instead of a wrong type. The other typed readers keep the same order.
  if (c < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingValue));
  if (c != 'n') return std::unexpected(invalid_type_here(expected));
  ++pos_;
  return parse_ident("ull");
}

Result<bool> Reader::read_null_if_present() {
  const int c = VORL_TRY(prepare());
  // The end of the text also answers false, and the read that follows reports it. A colon before
  // the value has been taken by then, so that read starts at the value.
  if (c != 'n') return false;
  ++pos_;
  VORL_TRY(parse_ident("ull"));
  return true;
}

Result<bool> Reader::read_bool(std::string_view expected) {
  const int c = VORL_TRY(prepare());
  if (c < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingValue));
  if (c != 't' && c != 'f') return std::unexpected(invalid_type_here(expected));
  ++pos_;
  VORL_TRY(parse_ident(c == 't' ? "rue" : "alse"));
  return c == 't';
}

Result<Number> Reader::read_number(std::string_view expected) {
  const int c = VORL_TRY(prepare());
  if (c < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingValue));
  if (c != '-' && !is_digit(c)) return std::unexpected(invalid_type_here(expected));
  return parse_number_body();
}

template <class T>
Result<T> Reader::read_integer(std::string_view expected) {
  const Number n = VORL_TRY(read_number(expected));
  using Limits = std::numeric_limits<T>;
  switch (n.kind) {
    case Number::Kind::Unsigned:
      // A value too large for T ends in invalid_value below: 300 for a u8, or 2^63 for an i64.
      if (n.unsigned_value <= static_cast<std::uint64_t>(Limits::max()))
        return static_cast<T>(n.unsigned_value);
      break;
    case Number::Kind::Signed:
      if constexpr (Limits::is_signed) {
        // Signed numbers are negative by the way parse_number_body builds them, so the lower bound
        // is enough. For an unsigned T this branch is compiled out and -1 becomes an invalid
        // value.
        if (n.signed_value >= static_cast<std::int64_t>(Limits::min())) return static_cast<T>(n.signed_value);
      }
      break;
    case Number::Kind::Float:
      // A float is refused by type even when it is whole: 1.0 and 1e2 are no integers here, nor is
      // an integer too large for 64 bits, which was parsed as a float.
      return std::unexpected(locate(invalid_type(n.unexpected(), expected)));
  }
  return std::unexpected(locate(invalid_value(n.unexpected(), expected)));
}

Result<std::uint64_t> Reader::read_u64(std::string_view e) { return read_integer<std::uint64_t>(e); }
Result<std::uint32_t> Reader::read_u32(std::string_view e) { return read_integer<std::uint32_t>(e); }
Result<std::uint16_t> Reader::read_u16(std::string_view e) { return read_integer<std::uint16_t>(e); }
Result<std::uint8_t> Reader::read_u8(std::string_view e) { return read_integer<std::uint8_t>(e); }
Result<std::int64_t> Reader::read_i64(std::string_view e) { return read_integer<std::int64_t>(e); }
Result<std::int32_t> Reader::read_i32(std::string_view e) { return read_integer<std::int32_t>(e); }

Result<double> Reader::read_f64(std::string_view expected) {
  return VORL_TRY(read_number(expected)).as_double();
}

Result<float> Reader::read_f32(std::string_view expected) {
  const Number n = VORL_TRY(read_number(expected));
  switch (n.kind) {
    // Integers go straight to float, rounding once. Going through as_double could round twice and
    // end on a neighbouring float.
    case Number::Kind::Unsigned: return static_cast<float>(n.unsigned_value);
    case Number::Kind::Signed: return static_cast<float>(n.signed_value);
    case Number::Kind::Float: break;
  }
  return static_cast<float>(n.float_value);
}

Result<std::string_view> Reader::read_quoted(std::string_view expected, bool keep_halves) {
  const int c = VORL_TRY(prepare());
  if (c < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingValue));
  if (c != '"') return std::unexpected(invalid_type_here(expected));
  ++pos_;
  return parse_string_body(keep_halves);
}

Result<std::string_view> Reader::read_str(std::string_view expected) { return read_quoted(expected, false); }

Result<std::string> Reader::read_string(std::string_view expected) {
  // Copies the text, so the result outlives the reader's next call, unlike the view from read_str.
  return std::string(VORL_TRY(read_str(expected)));
}

Result<std::string_view> Reader::read_piece(std::string_view expected) { return read_quoted(expected, true); }

// Restores the state that steers parsing. passed_over_ is kept, so what was noted before the
// rewind is not lost, and position_at copes with the smaller offset by itself.
void Reader::rewind(const Mark& mark) noexcept {
  pos_ = mark.pos;
  depth_left_ = mark.depth_left;
  pending_colon_ = mark.pending_colon;
  just_opened_ = mark.just_opened;
}

void Reader::pass_over(Error error) {
  if (!passed_over_) passed_over_ = std::move(error);
}

Result<std::size_t> Reader::read_variant(std::span<const std::string_view> names) {
  auto lookup = [&](std::string_view name) -> Result<std::size_t> {
    auto index = variant_index(names, name);
    // The name has been consumed by now, so the position attached here lies behind its closing
    // quote.
    if (!index) return std::unexpected(locate(std::move(index).error()));
    return index;
  };
  const int c = VORL_TRY(prepare());
  if (c == '"') {
    ++pos_;
    return lookup(VORL_TRY(parse_string_body()));
  }
  if (c < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingValue));
  if (c != '{') return std::unexpected(syntax_peek(SyntaxCode::ExpectedSomeValue));
  VORL_TRY(spend_level());
  // The single key is read here without next_key, so the flag is cleared by hand. Left set, it
  // would let the enclosing container accept its next member without a comma.
  just_opened_ = false;
  const int q = skip_whitespace();
  if (q < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingValue));
  if (q != '"') return std::unexpected(invalid_type_here("variant identifier"));
  ++pos_;
  const std::size_t index = VORL_TRY(lookup(VORL_TRY(parse_string_body())));
  // Makes the prepare inside read_null demand the colon, just as it does after next_key.
  pending_colon_ = true;
  VORL_TRY(read_null("unit"));
  // Gives back the level taken by spend_level, since this object is closed here and not through
  // end_object.
  ++depth_left_;
  const int close = skip_whitespace();
  if (close < 0) return std::unexpected(syntax_here(SyntaxCode::EofWhileParsingObject));
  if (close != '}') return std::unexpected(syntax_here(SyntaxCode::ExpectedSomeValue));
  ++pos_;
  return index;
}

Result<void> Reader::begin_object(std::string_view expected) {
  const int c = VORL_TRY(prepare());
  if (c < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingValue));
  if (c != '{') return std::unexpected(invalid_type_here(expected));
  return spend_level();
}

Result<std::optional<std::string_view>> Reader::next_key() {
  if (pending_colon_) VORL_TRY(skip_value());  // the caller left the last value unread
  int c = skip_whitespace();
  // The brace is left for end_object to consume, so asking again at this point gives the same
  // answer.
  if (c == '}') return std::nullopt;
  if (c < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingObject));
  // The first member needs no comma. In "{,"  the comma therefore reaches the key check below and
  // fails with KeyMustBeAString.
  if (just_opened_) {
    just_opened_ = false;
  } else if (c == ',') {
    ++pos_;
    c = skip_whitespace();
  } else {
    return std::unexpected(syntax_peek(SyntaxCode::ExpectedObjectCommaOrEnd));
  }
  if (c == '"') {
    ++pos_;
    std::string_view key = VORL_TRY(parse_string_body());
    // Serves twice: the next read takes the colon first, and the next next_key call sees that the
    // value was left unread and skips it.
    pending_colon_ = true;
    return key;
  }
  if (c == '}') return std::unexpected(syntax_peek(SyntaxCode::TrailingComma));
  if (c < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingValue));
  return std::unexpected(syntax_peek(SyntaxCode::KeyMustBeAString));
}

Result<void> Reader::end_object() {
  ++depth_left_;
  // An empty container still has the flag set here. Without the reset the enclosing one would take
  // its next comma for the start of a first member.
  just_opened_ = false;
  pending_colon_ = false;
  const int c = skip_whitespace();
  if (c == '}') {
    ++pos_;
    return {};
  }
  if (c == ',') return std::unexpected(syntax_peek(SyntaxCode::TrailingComma));
  if (c < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingObject));
  return std::unexpected(syntax_peek(SyntaxCode::TrailingCharacters));
}

Result<void> Reader::begin_array(std::string_view expected) {
  const int c = VORL_TRY(prepare());
  if (c < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingValue));
  if (c != '[') return std::unexpected(invalid_type_here(expected));
  return spend_level();
}

// The answer decides how the caller goes on: next_key and end_object for an object, next_element
// and end_array for an array. Both forms spend one level.
Result<Container> Reader::begin_record(std::string_view expected) {
  const int c = VORL_TRY(prepare());
  if (c < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingValue));
  if (c != '{' && c != '[') return std::unexpected(invalid_type_here(expected));
  VORL_TRY(spend_level());
  return c == '{' ? Container::Object : Container::Array;
}

Result<bool> Reader::next_element() {
  int c = skip_whitespace();
  if (c < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingList));
  // The bracket stays for end_array to consume. After true, pos_ stands on the byte where the
  // element should begin; the read that follows judges it.
  if (c == ']') return false;
  if (just_opened_) {
    just_opened_ = false;
    return true;
  }
  if (c != ',') return std::unexpected(syntax_peek(SyntaxCode::ExpectedListCommaOrEnd));
  ++pos_;
  c = skip_whitespace();
  if (c == ']') return std::unexpected(syntax_peek(SyntaxCode::TrailingComma));
  if (c < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingValue));
  return true;
}

Result<void> Reader::end_array() {
  ++depth_left_;
  // Needed after an empty array: in [[],1] a flag left set would make the outer next_element
  // answer true at the comma instead of passing it.
  just_opened_ = false;
  int c = skip_whitespace();
  if (c == ']') {
    ++pos_;
    return {};
  }
  if (c < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingList));
  if (c == ',') {
    // Looks behind the comma to tell a stray one, as in [1,], from a further element, as in [1,2]
    // when the caller has read just one.
    ++pos_;
    c = skip_whitespace();
    if (c == ']') return std::unexpected(syntax_peek(SyntaxCode::TrailingComma));
    // More elements than the caller reads (a record's array form too long):
    // the text may be well-formed, it does not fit.
    if (c >= 0) {
      return std::unexpected(Error(std::string(syntax_text(SyntaxCode::TrailingCharacters)),
                                   ErrorCategory::Data, peek_position()));
    }
  }
  return std::unexpected(syntax_peek(SyntaxCode::TrailingCharacters));
}

Result<void> Reader::finish() {
  if (skip_whitespace() >= 0) return std::unexpected(syntax_peek(SyntaxCode::TrailingCharacters));
  return {};
}

Result<void> skip_json_field_value(Reader& reader) { return reader.skip_value(); }

}  // namespace vorl::base::json
