// The JSON writer: compact or pretty (two-space indent), keys in the order
// given, minimal escapes, shortest floats. Writing never fails.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorl::base::json {

enum class Style : std::uint8_t {
  Compact,  // no whitespace between tokens
  Pretty,   // one member or element per line, two spaces per level, "key": value
};

// Appends `text` as a quoted JSON string: only the quote, the backslash and
// control bytes are escaped (\b \f \n \r \t, others \u00xx in lower case);
// "/" and non-ASCII stay raw; each ill-formed UTF-8 sequence becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text);

// Builds one JSON text. Calls must nest properly (a key before each member
// value, ends matching begins); the writer does not check. Never throws
// except std::bad_alloc; never emits invalid UTF-8 or non-finite numbers.
class Writer {
 public:
  explicit Writer(Style style = Style::Compact) : style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void string(std::string_view value);
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  void integer(T value) {
    if constexpr (std::signed_integral<T>)
      signed_integer(static_cast<std::int64_t>(value));
    else
      unsigned_integer(static_cast<std::uint64_t>(value));
  }
  void signed_integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  // Shortest 64-bit form (1.0, 1.4e-6, 1e21); non-finite as null.
  void float64(double value);
  // Shortest 32-bit form (0.7f as 0.7); non-finite as null.
  void float32(float value);
  // Inserts already valid JSON text unchanged (e.g. a stored value).
  void raw(std::string_view json_text);

  [[nodiscard]] const std::string& text() const noexcept { return out_; }
  [[nodiscard]] std::string take() noexcept { return std::move(out_); }
  [[nodiscard]] Style style() const noexcept { return style_; }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_indent();

  Style style_;
  std::string out_;
  // Per open container: whether it has a member or element yet.
  std::vector<bool> has_items_;
  bool after_key_ = false;
};

}  // namespace vorl::base::json
