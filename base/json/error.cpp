// Texts of the JSON errors.
#include "base/json/error.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/json/float_format.hpp"
#include "base/utf8.hpp"

namespace vorl::base::json {

namespace {

// Expects one whole, non-empty character. Looking at its first byte is enough: in UTF-8, a byte
// below 0x80 is a character by itself, while a multi-byte character starts with a higher byte,
// reaches the default case and is copied whole.
void append_debug_char(std::string& out, std::string_view character) {
  const unsigned char c = static_cast<unsigned char>(character.front());
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\0': out += "\\0"; break;
    default:
      if (c < 0x20 || c == 0x7f)
        fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
      else
        out += character;
  }
}

// A non-finite value as a debug rendering writes it; the JSON float form has
// no such texts.
std::string float_text(double value) {
  // NaN and the infinities must be caught before format_f64, which would turn them into "null".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return format_f64(value);
}

}  // namespace

// Each text is a string literal, so the returned view stays valid for the whole run of the
// program.
std::string_view syntax_text(SyntaxCode code) noexcept {
  switch (code) {
    case SyntaxCode::EofWhileParsingValue: return "EOF while parsing a value";
    case SyntaxCode::EofWhileParsingString: return "EOF while parsing a string";
    case SyntaxCode::EofWhileParsingList: return "EOF while parsing a list";
    case SyntaxCode::EofWhileParsingObject: return "EOF while parsing an object";
    case SyntaxCode::ExpectedColon: return "expected `:`";
    case SyntaxCode::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case SyntaxCode::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case SyntaxCode::ExpectedSomeValue: return "expected value";
    case SyntaxCode::ExpectedSomeIdent: return "expected ident";
    case SyntaxCode::InvalidEscape: return "invalid escape";
    case SyntaxCode::InvalidNumber: return "invalid number";
    case SyntaxCode::NumberOutOfRange: return "number out of range";
    case SyntaxCode::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case SyntaxCode::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case SyntaxCode::KeyMustBeAString: return "key must be a string";
    case SyntaxCode::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case SyntaxCode::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case SyntaxCode::TrailingComma: return "trailing comma";
    case SyntaxCode::TrailingCharacters: return "trailing characters";
    case SyntaxCode::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  return "invalid JSON";
}

Error Error::syntax(SyntaxCode code, Position at) {
  // The category follows from the code alone. UnexpectedEndOfHexEscape is not in this list, so
  // despite its name it counts as Syntax.
  bool eof = code == SyntaxCode::EofWhileParsingValue || code == SyntaxCode::EofWhileParsingString ||
             code == SyntaxCode::EofWhileParsingList || code == SyntaxCode::EofWhileParsingObject;
  return Error(std::string(syntax_text(code)), eof ? ErrorCategory::Eof : ErrorCategory::Syntax, at);
}

std::string Error::to_string() const {
  if (!position_) return message_;
  return fmt::format("{} at line {} column {}", message_, position_->line, position_->column);
}

Error& Error::locate(Position at) noexcept {
  // The first position wins. When an error passes through several enclosing values that each call
  // this, the innermost place is kept.
  if (!position_) position_ = at;
  return *this;
}

void append_debug_quoted(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    // Each pass takes one decoded unit off the front, and the loop ends only because that unit has
    // a length of at least one. For the bytes 61 80, the first pass copies `a`, and the second
    // finds an invalid byte and writes \x80.
    const DecodedChar decoded = decode_char(text);
    if (!decoded.valid) {
      // Bytes that are not UTF-8 (a path from the file system) stay visible
      // and keep the output well-formed.
      for (unsigned char byte : text.substr(0, decoded.length))
        fmt::format_to(std::back_inserter(out), "\\x{:02x}", byte);
    } else {
      append_debug_char(out, text.substr(0, decoded.length));
    }
    text.remove_prefix(decoded.length);
  }
  out += '"';
}

// Only the field belonging to `kind` is read; the others still hold their defaults. For a string,
// the viewed text must still be alive when this is called.
std::string Unexpected::to_string() const {
  switch (kind) {
    case Kind::Bool: return fmt::format("boolean `{}`", boolean);
    // Signed and unsigned numbers share the word "integer", so the message does not show which
    // kind was held.
    case Kind::Unsigned: return fmt::format("integer `{}`", unsigned_value);
    case Kind::Signed: return fmt::format("integer `{}`", signed_value);
    // float_text keeps a whole number recognisable as a float: 1.0 prints as `1.0`, where plain
    // fmt formatting would give `1`.
    case Kind::Float: return fmt::format("floating point `{}`", float_text(float_value));
    case Kind::String: {
      std::string out = "string ";
      append_debug_quoted(out, text);
      return out;
    }
    case Kind::Null: return "null";
    case Kind::Sequence: return "sequence";
    case Kind::Map: return "map";
  }
  return "value";
}

// Like the other builders below, this uses the constructor that defaults to ErrorCategory::Data
// and sets no position, so a later locate() can still fill it in.
Error missing_field(std::string_view field) { return Error(fmt::format("missing field `{}`", field)); }

Error duplicate_field(std::string_view field) {
  return Error(fmt::format("duplicate field `{}`", field));
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return Error(fmt::format("invalid length {}, expected {}", length, expected));
}

// `found` is rendered into the message right here, so the Error owns its text and does not depend
// on the value that `found` views.
Error invalid_type(const Unexpected& found, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", found.to_string(), expected));
}

// Meant for a value of an acceptable type with unsuitable content. unit_variant_parts uses it for
// an object with two members, giving "invalid value: map, expected map with a single key".
Error invalid_value(const Unexpected& found, std::string_view expected) {
  return Error(fmt::format("invalid value: {}, expected {}", found.to_string(), expected));
}

Error unknown_variant(std::string_view variant, std::span<const std::string_view> expected) {
  // The empty list is handled first because the general branch would otherwise end in "one of "
  // with nothing after it.
  if (expected.empty())
    return Error(fmt::format("unknown variant `{}`, there are no variants", variant));
  std::string list;
  if (expected.size() == 1) {
    list = fmt::format("`{}`", expected[0]);
  } else if (expected.size() == 2) {
    list = fmt::format("`{}` or `{}`", expected[0], expected[1]);
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // The separator goes before each name except the first, so no trailing comma is left to
      // remove.
      if (i > 0) list += ", ";
      list += fmt::format("`{}`", expected[i]);
    }
  }
  return Error(fmt::format("unknown variant `{}`, expected {}", variant, list));
}

// A linear scan in which the first match wins if a name is listed twice. The index follows the
// order of `names`, so callers that map it to an enumerator depend on that order. The error text
// is built only after the whole scan has failed.
Result<std::size_t> variant_index(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return std::unexpected(unknown_variant(name, names));
}

std::string with_elements(std::string_view expected, std::size_t count) {
  // Only a count of exactly 1 drops the "s", so 0 gives "with 0 elements".
  return fmt::format("{} with {} element{}", expected, count, count == 1 ? "" : "s");
}

}  // namespace vorl::base::json
