// The strict pull reader over JSON text: one value at a time, exact error
// texts with line and column, a nesting budget, integers kept apart from floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json/error.hpp"

namespace vorl::base::json {

// What the next value is, judged by its first byte.
enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

// A number with the kind it was written in: unsigned when written without
// sign, fraction or exponent and fitting 64 bits; signed when negative and
// fitting; a 64-bit float otherwise (so -0 is the float -0.0).
struct Number {
  enum class Kind : std::uint8_t { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;

  [[nodiscard]] double as_double() const noexcept;
  [[nodiscard]] Unexpected unexpected() const noexcept;
  bool operator==(const Number&) const = default;
};

enum class Container : std::uint8_t { Object, Array };

// What a stream's reader lets through that the reader of a file refuses.
// Files, settings and sessions are read with neither.
struct ReadOptions {
  // A service may cut its text between the two UTF-16 halves of a character
  // and escape each half alone. An escaped half without its partner then
  // reads as U+FFFD, and as itself in a piece (read_piece, lone_halves.hpp).
  bool lone_halves = false;
  // A record's key given again is read over the earlier value, as a generic
  // value keeps the last, and the repeat is passed over (pass_over) instead
  // of failing the record.
  bool repeated_keys = false;
};

// Reads one JSON text from a view the caller keeps alive. Whitespace is blank,
// tab, line feed and carriage return. Every object or array entered through
// begin_object/begin_array/begin_record spends one level of a budget of 128:
// 127 levels read, the 128th fails with "recursion limit exceeded"; skipped
// values spend none. After a key (next_key) the following value read consumes
// the colon first. Once a call fails the reader is spent: no further call is
// meaningful, unless the reader is rewound to a mark taken before the value
// that failed. Errors carry the position where reading stopped. Not
// thread-safe; cheap to create.
class Reader {
 public:
  static constexpr int kDepthBudget = 128;

  explicit Reader(std::string_view text, ReadOptions options = {}) noexcept
      : text_(text), options_(options) {}
  // The reader keeps a view: a temporary string would dangle.
  explicit Reader(std::string&&) = delete;
  explicit Reader(const char* text) noexcept : text_(text) {}

  // The next value's kind; fails at end of text or on a byte that starts no value.
  [[nodiscard]] Result<Kind> peek();

  // Scalars. `expected` names what the caller wanted in the invalid-type or
  // invalid-value error ("invalid type: string \"x\", expected u32").
  [[nodiscard]] Result<void> read_null(std::string_view expected = "unit");
  // For optional values: consumes a null and answers true, else consumes nothing.
  [[nodiscard]] Result<bool> read_null_if_present();
  [[nodiscard]] Result<bool> read_bool(std::string_view expected = "a boolean");
  [[nodiscard]] Result<Number> read_number(std::string_view expected = "a number");
  [[nodiscard]] Result<std::uint64_t> read_u64(std::string_view expected = "u64");
  [[nodiscard]] Result<std::uint32_t> read_u32(std::string_view expected = "u32");
  [[nodiscard]] Result<std::uint16_t> read_u16(std::string_view expected = "u16");
  [[nodiscard]] Result<std::uint8_t> read_u8(std::string_view expected = "u8");
  [[nodiscard]] Result<std::int64_t> read_i64(std::string_view expected = "i64");
  [[nodiscard]] Result<std::int32_t> read_i32(std::string_view expected = "i32");
  // Floats also take integers.
  [[nodiscard]] Result<double> read_f64(std::string_view expected = "f64");
  [[nodiscard]] Result<float> read_f32(std::string_view expected = "f32");
  [[nodiscard]] Result<std::string> read_string(std::string_view expected = "a string");
  // The view lives until the next call on this reader.
  [[nodiscard]] Result<std::string_view> read_str(std::string_view expected = "a string");
  // A string that is one piece of a text a stream sends in pieces, which the
  // caller joins: the same as read_str, except that with lone halves let
  // through (ReadOptions) a lone half stays itself, for the joiner to pair
  // with the half that begins the next piece.
  [[nodiscard]] Result<std::string_view> read_piece(std::string_view expected = "a string");

  // A unit enumeration value given as a name ("Png") or as an object whose
  // only key is the name and whose value is null ({"Png":null}); answers the
  // index in `names`; "unknown variant `{}`, expected ..." otherwise.
  [[nodiscard]] Result<std::size_t> read_variant(std::span<const std::string_view> names);

  // Objects: begin_object, then next_key until it answers nothing, reading
  // exactly one value after each key, then end_object. Anything but an
  // object fails with "invalid type: {}, expected {expected}".
  [[nodiscard]] Result<void> begin_object(std::string_view expected);
  // The key lives until the next call on this reader.
  [[nodiscard]] Result<std::optional<std::string_view>> next_key();
  // Also restores the nesting level when it fails.
  [[nodiscard]] Result<void> end_object();

  // Arrays: begin_array, then next_element before each element until it
  // answers false, then end_array ("trailing comma"/"trailing characters"
  // when elements remain; the latter a Data error when elements do remain
  // after a comma, since they may be well-formed).
  [[nodiscard]] Result<void> begin_array(std::string_view expected);
  [[nodiscard]] Result<bool> next_element();
  [[nodiscard]] Result<void> end_array();

  // A record may come as an object or as an array of its field values.
  [[nodiscard]] Result<Container> begin_record(std::string_view expected);

  // Skips one well-formed value of any depth without building it and without
  // spending nesting levels (iterative: deep nesting cannot exhaust the stack).
  [[nodiscard]] Result<void> skip_value();

  // Only whitespace may follow the value: else "trailing characters".
  [[nodiscard]] Result<void> finish();

  // Position after the bytes read so far, and the same including the next
  // byte (capped at the end of the text).
  [[nodiscard]] Position position() const noexcept { return position_at(pos_); }
  [[nodiscard]] Position peek_position() const noexcept;
  // Attaches position() to an error that has none yet.
  [[nodiscard]] Error locate(Error error) const;
  [[nodiscard]] std::size_t offset() const noexcept { return pos_; }
  [[nodiscard]] std::string_view text() const noexcept { return text_; }
  [[nodiscard]] const ReadOptions& options() const noexcept { return options_; }

  // A place to come back to: a stream's reader that finds a value does not
  // fit goes back to where the value began and skips it (read_or_pass_over).
  struct Mark {
    std::size_t pos;
    int depth_left;
    bool pending_colon;
    bool just_opened;
  };
  [[nodiscard]] Mark mark() const noexcept { return {pos_, depth_left_, pending_colon_, just_opened_}; }
  void rewind(const Mark& mark) noexcept;

  // The first thing a stream's reader passed over (a repeated key, a value
  // that did not fit), as the error a strict read would have stopped with;
  // later ones are not kept.
  void pass_over(Error error);
  [[nodiscard]] const std::optional<Error>& passed_over() const noexcept { return passed_over_; }

 private:
  friend struct ReaderAccess;

  static constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

  [[nodiscard]] Position position_at(std::size_t offset) const noexcept;
  [[nodiscard]] Error syntax_here(SyntaxCode code) const;
  [[nodiscard]] Error syntax_peek(SyntaxCode code) const;
  [[nodiscard]] Result<int> prepare();  // colon after a key, whitespace; next byte or -1
  [[nodiscard]] int skip_whitespace() noexcept;
  [[nodiscard]] Result<void> spend_level();
  [[nodiscard]] Result<void> parse_ident(std::string_view rest);
  [[nodiscard]] Result<Number> parse_number_body();
  [[nodiscard]] Result<std::string_view> parse_string_body(bool keep_halves = false);
  [[nodiscard]] Result<std::string_view> read_quoted(std::string_view expected, bool keep_halves);
  [[nodiscard]] Result<std::uint32_t> parse_hex4();
  [[nodiscard]] std::optional<std::uint32_t> low_half_escape_at(std::size_t at) const noexcept;
  [[nodiscard]] Result<void> parse_half(std::uint32_t unit, bool keep_halves);
  [[nodiscard]] Result<void> skip_string_body();
  [[nodiscard]] Result<void> skip_number_body();
  [[nodiscard]] Error invalid_type_here(std::string_view expected);
  template <class T>
  [[nodiscard]] Result<T> read_integer(std::string_view expected);

  std::string_view text_;
  ReadOptions options_;
  std::optional<Error> passed_over_;
  std::size_t pos_ = 0;
  int depth_left_ = kDepthBudget;
  bool pending_colon_ = false;
  bool just_opened_ = false;  // the innermost container has had no member or element yet
  std::string scratch_;
  // The lines before `offset`, as position_at last counted them.
  struct LinesBefore {
    std::size_t offset = 0;
    std::size_t line = 1;
    std::size_t line_start = 0;
  };
  mutable LinesBefore lines_;
};

// Called after a key the record does not list: requires the colon, then skips
// the value without spending nesting levels.
[[nodiscard]] Result<void> skip_json_field_value(Reader& reader);

}  // namespace vorl::base::json
