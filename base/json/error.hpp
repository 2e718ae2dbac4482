// The error value of JSON reading: the reader's own texts, the record texts
// ("missing field `{}`", ...) and the position " at line {} column {}".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorl::base::json {

// Line counts from 1; column is the number of bytes read on that line.
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
  bool operator==(const Position&) const = default;
};

enum class ErrorCategory : std::uint8_t {
  Syntax,  // malformed JSON
  Eof,     // the text ended inside a value
  Data,    // well-formed JSON that does not fit the record
};

// The reader's syntax errors; syntax_text gives the exact text of each.
enum class SyntaxCode : std::uint8_t {
  EofWhileParsingValue,
  EofWhileParsingString,
  EofWhileParsingList,
  EofWhileParsingObject,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeValue,
  ExpectedSomeIdent,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  UnexpectedEndOfHexEscape,
  TrailingComma,
  TrailingCharacters,
  RecursionLimitExceeded,
};

[[nodiscard]] std::string_view syntax_text(SyntaxCode code) noexcept;

// A message and, once known, the position where reading stopped. Data errors
// are made without a position; the reader attaches one as the error leaves
// the value being read (see Reader::locate).
class Error {
 public:
  explicit Error(std::string message, ErrorCategory category = ErrorCategory::Data)
      : message_(std::move(message)), category_(category) {}
  Error(std::string message, ErrorCategory category, Position at)
      : message_(std::move(message)), category_(category), position_(at) {}
  static Error syntax(SyntaxCode code, Position at);

  // The bare text, without position.
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] ErrorCategory category() const noexcept { return category_; }
  [[nodiscard]] const std::optional<Position>& position() const noexcept { return position_; }
  // The message followed by " at line {} column {}" when positioned.
  [[nodiscard]] std::string to_string() const;

  // Sets the position unless one is already set.
  Error& locate(Position at) noexcept;

  bool operator==(const Error&) const = default;

 private:
  std::string message_;
  ErrorCategory category_;
  std::optional<Position> position_;
};

template <class T>
using Result = std::expected<T, Error>;

// What was found where something else was expected, rendered as the reader
// words it: "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"", "null", "sequence", "map". `text` is not owned.
struct Unexpected {
  enum class Kind : std::uint8_t { Bool, Unsigned, Signed, Float, String, Null, Sequence, Map };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  std::string_view text;

  static Unexpected of_bool(bool v) { return make(Kind::Bool, [&](Unexpected& u) { u.boolean = v; }); }
  static Unexpected of_unsigned(std::uint64_t v) {
    return make(Kind::Unsigned, [&](Unexpected& u) { u.unsigned_value = v; });
  }
  static Unexpected of_signed(std::int64_t v) {
    return make(Kind::Signed, [&](Unexpected& u) { u.signed_value = v; });
  }
  static Unexpected of_float(double v) { return make(Kind::Float, [&](Unexpected& u) { u.float_value = v; }); }
  static Unexpected of_string(std::string_view v) { return make(Kind::String, [&](Unexpected& u) { u.text = v; }); }
  static Unexpected null() { return make(Kind::Null, [](Unexpected&) {}); }
  static Unexpected sequence() { return make(Kind::Sequence, [](Unexpected&) {}); }
  static Unexpected map() { return make(Kind::Map, [](Unexpected&) {}); }

  [[nodiscard]] std::string to_string() const;

 private:
  template <class Set>
  static Unexpected make(Kind k, Set set) {
    Unexpected u;
    u.kind = k;
    set(u);
    return u;
  }
};

// The record texts, all without position.
[[nodiscard]] Error missing_field(std::string_view field);    // missing field `{}`
[[nodiscard]] Error duplicate_field(std::string_view field);  // duplicate field `{}`
// invalid length {}, expected {}
[[nodiscard]] Error invalid_length(std::size_t length, std::string_view expected);
// invalid type: {}, expected {}
[[nodiscard]] Error invalid_type(const Unexpected& found, std::string_view expected);
// invalid value: {}, expected {}
[[nodiscard]] Error invalid_value(const Unexpected& found, std::string_view expected);
// unknown variant `{}`, expected `a` | `a` or `b` | one of `a`, `b`, `c`
// (or ", there are no variants" for an empty list).
[[nodiscard]] Error unknown_variant(std::string_view variant, std::span<const std::string_view> expected);
// The index of `name` in `names` (exact), or the unknown-variant error.
[[nodiscard]] Result<std::size_t> variant_index(std::span<const std::string_view> names,
                                                std::string_view name);
// Appends `text` quoted as a debug rendering shows it (the invalid-type texts,
// log renderings): quote, backslash and control characters escaped (\n \r \t
// \0, others \u{1b}), bytes that are not UTF-8 as \xNN, everything else as is.
void append_debug_quoted(std::string& out, std::string_view text);
// "struct Usage with 6 elements" (1 element: "with 1 element").
[[nodiscard]] std::string with_elements(std::string_view expected, std::size_t count);

}  // namespace vorl::base::json
