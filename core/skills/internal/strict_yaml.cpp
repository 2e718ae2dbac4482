// Core-schema resolution of plain scalars and the typed readers over it.
#include "core/skills/internal/strict_yaml.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace vorl::core::skills::internal {

namespace {

using base::json::Unexpected;

// Loads one YAML document and reads its nodes as strings, booleans or lists without converting
// between types. resolve_node finds what a node is, sending plain scalars through
// resolve_plain_scalar, which tries null, boolean, integer and float before settling on string.
// The typed readers compare that kind with the one they need. The same Unexpected value serves as
// the resolved result and, on a mismatch, as the part of the error that says what was found.
constexpr std::string_view kMoreThanOneDocument =
    "deserializing from YAML containing more than one document is not supported";

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> forms) {
  for (std::string_view form : forms) {
    if (text == form) return true;
  }
  return false;
}

// Empty text is refused, so a lone sign or bare prefix is no number. A character that is no hex
// digit leaves `digit` at -1, and '8' in base 8 fails the upper bound.
bool all_digits(std::string_view text, int base) {
  if (text.empty()) return false;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0 || digit >= base) return false;
  }
  return true;
}

// A magnitude too large for 64 bits is still a number; it is read as a float.
double approximate(std::string_view digits, int base) {
  double value = 0;
  if (base == 10) {
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
  }
  for (char c : digits) {
    // Setting bit 0x20 makes a letter lower case: 'F' (0x46) becomes 'f' (0x66), which gives 15.
    // Digits sort before letters in ASCII, and all_digits has already refused anything else.
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * base + digit;
  }
  return value;
}

Unexpected integer(bool negative, std::string_view digits, int base) {
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  // Callers pass checked digits, so a failure here means the number does not fit in 64 unsigned
  // bits.
  if (error != std::errc() || end != digits.data() + digits.size()) {
    const double value = approximate(digits, base);
    return Unexpected::of_float(negative ? -value : value);
  }
  if (!negative) return Unexpected::of_unsigned(magnitude);
  // This is 9223372036854775808, one more than the largest int64, because the signed range reaches
  // one further below zero.
  constexpr auto kMinMagnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  if (magnitude > kMinMagnitude) return Unexpected::of_float(-static_cast<double>(magnitude));
  // Subtracting in unsigned arithmetic wraps by definition, while negating a signed copy would
  // overflow for the lowest value. For 12 it gives 2^64-12, which converts to -12.
  return Unexpected::of_signed(static_cast<std::int64_t>(0 - magnitude));
}

// [-+]?[0-9]+ | 0o[0-7]+ | 0x[0-9a-fA-F]+
std::optional<Unexpected> resolve_integer(std::string_view text) {
  if (text.size() > 2 && text.starts_with("0o") && all_digits(text.substr(2), 8))
    return integer(false, text.substr(2), 8);
  if (text.size() > 2 && text.starts_with("0x") && all_digits(text.substr(2), 16))
    return integer(false, text.substr(2), 16);
  // The prefixed forms were tried before the sign is taken off, so "-0x1F" is not a hex number and
  // ends up as a string.
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  // Leading zeros do not mean octal: "017" is 17.
  if (!all_digits(text, 10)) return std::nullopt;
  return integer(negative, text, 10);
}

std::size_t count_digits(std::string_view text, std::size_t from) {
  std::size_t count = 0;
  while (from + count < text.size() && text[from + count] >= '0' && text[from + count] <= '9')
    ++count;
  return count;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_decimal_float(std::string_view text) {
  std::size_t at = (text.starts_with('-') || text.starts_with('+')) ? 1 : 0;
  const std::size_t whole = count_digits(text, at);
  at += whole;
  std::size_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    // Starts after the point; for "2." it counts 0 and `at` still moves past the point to the end.
    fraction = count_digits(text, at + 1);
    at += 1 + fraction;
  }
  // At least one digit must stand on either side of the point, which refuses "." and a lone sign.
  if (whole == 0 && fraction == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    const std::size_t exponent = count_digits(text, at);
    if (exponent == 0) return false;
    at += exponent;
  }
  // Leftover characters refuse the whole text, so "1.2.3" stays a string.
  return at == text.size();
}

std::optional<Unexpected> resolve_float(std::string_view text) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  if (is_one_of(text, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"}))
    return Unexpected::of_float(kInfinity);
  if (is_one_of(text, {"-.inf", "-.Inf", "-.INF"})) return Unexpected::of_float(-kInfinity);
  if (is_one_of(text, {".nan", ".NaN", ".NAN"}))
    return Unexpected::of_float(std::numeric_limits<double>::quiet_NaN());
  // This check has to precede from_chars, which would also take "inf" and "nan" without the
  // leading point and would stop quietly at trailing characters.
  if (!is_decimal_float(text)) return std::nullopt;
  // from_chars accepts a leading minus but not a plus.
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars leaves `value` unchanged on a range error, so the result is chosen here: "1e400"
  // becomes infinity and "1e-400" zero.
  if (error == std::errc::result_out_of_range) {
    // Only the exponent can push a decimal out of range: too small reads as zero.
    const bool tiny = text.find("e-") != std::string_view::npos ||
                      text.find("E-") != std::string_view::npos;
    value = tiny ? 0.0 : kInfinity;
    // The chosen value has no sign yet, so "-1e400" becomes minus infinity here.
    if (text.starts_with('-')) value = -value;
  }
  return Unexpected::of_float(value);
}

std::string syntax_message(const YAML::Exception& error) {
  // An exception without a position gives its message alone; otherwise yaml-cpp's marks count from
  // 0 and are shown from 1.
  if (error.mark.is_null()) return error.msg;
  return fmt::format("{} at line {} column {}", error.msg, error.mark.line + 1,
                     error.mark.column + 1);
}

}  // namespace

std::expected<YAML::Node, std::string> load_single_document(const std::string& text) {
  std::vector<YAML::Node> documents;
  try {
    // Every document is parsed before they are counted, so a syntax error in a second one is
    // reported as such, not as one document too many.
    documents = YAML::LoadAll(text);
  } catch (const YAML::Exception& error) {
    return std::unexpected(syntax_message(error));
  }
  // Empty text, or text with nothing but comments, yields no document.
  if (documents.empty())
    return std::unexpected(
        std::string(base::json::syntax_text(base::json::SyntaxCode::EofWhileParsingValue)));
  if (documents.size() > 1) return std::unexpected(std::string(kMoreThanOneDocument));
  return documents.front();
}

Unexpected resolve_plain_scalar(std::string_view text) {
  if (is_one_of(text, {"", "~", "null", "Null", "NULL"})) return Unexpected::null();
  if (is_one_of(text, {"true", "True", "TRUE"})) return Unexpected::of_bool(true);
  if (is_one_of(text, {"false", "False", "FALSE"})) return Unexpected::of_bool(false);
  // Integers must be tried before floats, because "12" also fits the float grammar.
  if (auto number = resolve_integer(text)) return *number;
  if (auto number = resolve_float(text)) return *number;
  return Unexpected::of_string(text);
}

Unexpected resolve_node(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Sequence: return Unexpected::sequence();
    case YAML::NodeType::Map: return Unexpected::map();
    case YAML::NodeType::Scalar: {
      const std::string& text = node.Scalar();
      // yaml-cpp tags a plain scalar "?"; quoted ones carry "!" and tagged
      // ones their tag, and all of those are taken as written.
      if (node.Tag() == "?") return resolve_plain_scalar(text);
      // This is how a quoted '123' passes as text where a plain 123 is an integer.
      return Unexpected::of_string(text);
    }
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined: break;
  }
  return Unexpected::null();
}

// A quoted "null" resolves to a string, so it does not count as null.
bool is_null(const YAML::Node& node) { return resolve_node(node).kind == Unexpected::Kind::Null; }

base::json::Result<std::string> read_string(const YAML::Node& node) {
  const Unexpected found = resolve_node(node);
  // Nothing is converted: a plain 123 or true is an error here, and the author of the file must
  // quote it.
  if (found.kind != Unexpected::Kind::String)
    return std::unexpected(base::json::invalid_type(found, "a string"));
  return node.Scalar();
}

base::json::Result<bool> read_bool(const YAML::Node& node) {
  const Unexpected found = resolve_node(node);
  if (found.kind != Unexpected::Kind::Bool)
    return std::unexpected(base::json::invalid_type(found, "a boolean"));
  return found.boolean;
}

base::json::Result<std::vector<std::string>> read_string_list(const YAML::Node& node) {
  // A single text is not wrapped into a list. Null is refused too, so read_field tests for it
  // before calling.
  if (!node.IsSequence())
    return std::unexpected(base::json::invalid_type(resolve_node(node), "a sequence"));
  std::vector<std::string> items;
  items.reserve(node.size());
  for (const YAML::Node& item : node) {
    auto text = read_string(item);
    // The first item that is no string ends the reading, and the items gathered so far are
    // dropped: [ok, 3] fails on 3.
    if (!text) return std::unexpected(std::move(text.error()));
    items.push_back(std::move(*text));
  }
  return items;
}

}  // namespace vorl::core::skills::internal
