// Skipping a value without building it: iterative, so nesting depth costs
// heap (one byte per level), never stack, and spends no nesting budget.
#include "base/json/reader.hpp"

#include "base/try.hpp"

namespace vorl::base::json {

// After the opening quote; checks escapes and control characters only.
Result<void> Reader::skip_string_body() {
  const std::size_t n = text_.size();
  while (true) {
    while (pos_ < n) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      // The byte is unsigned so that UTF-8 bytes from 0x80 up are not taken for control
      // characters; as signed chars they would be negative and fall below 0x20.
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ >= n) return std::unexpected(syntax_here(SyntaxCode::EofWhileParsingString));
    // Consumed before it is judged, so an error position includes the byte at fault, as in
    // parse_string_body.
    const char c = text_[pos_++];
    if (c == '"') return {};
    if (c != '\\') return std::unexpected(syntax_here(SyntaxCode::ControlCharacterWhileParsingString));
    if (pos_ >= n) return std::unexpected(syntax_here(SyntaxCode::EofWhileParsingString));
    switch (text_[pos_++]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      case 'u': {
        if (n - pos_ < 4) {
          pos_ = n;
          return std::unexpected(syntax_here(SyntaxCode::EofWhileParsingString));
        }
        bool ok = true;
        for (std::size_t i = 0; i < 4; ++i) {
          const char h = text_[pos_ + i];
          ok &= is_digit(h) || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
        }
        // The four digits are passed before a bad one is reported, which gives the same position
        // as parse_hex4. Their value is not kept, so halves are not paired here.
        pos_ += 4;
        if (!ok) return std::unexpected(syntax_here(SyntaxCode::InvalidEscape));
        break;
      }
      default: return std::unexpected(syntax_here(SyntaxCode::InvalidEscape));
    }
  }
}

// At a digit (after a '-'): checks the grammar only; magnitude is not checked.
Result<void> Reader::skip_number_body() {
  const std::size_t n = text_.size();
  // Answers 0 past the end, which is neither a digit nor a sign, so the tests and loops below need
  // no bounds check of their own.
  auto at = [&](std::size_t i) { return i < n ? static_cast<unsigned char>(text_[i]) : 0; };
  const int first = at(pos_);
  if (first == '0') {
    ++pos_;
    if (is_digit(at(pos_))) return std::unexpected(syntax_peek(SyntaxCode::InvalidNumber));
  } else if (is_digit(first)) {
    while (is_digit(at(pos_))) ++pos_;
  } else {
    // Counts the offending byte into the position, but must not step past the end, where at() also
    // answers 0.
    if (pos_ < n) ++pos_;
    return std::unexpected(syntax_here(SyntaxCode::InvalidNumber));
  }
  if (at(pos_) == '.') {
    ++pos_;
    if (!is_digit(at(pos_))) return std::unexpected(syntax_peek(SyntaxCode::InvalidNumber));
    while (is_digit(at(pos_))) ++pos_;
  }
  if (at(pos_) == 'e' || at(pos_) == 'E') {
    ++pos_;
    if (at(pos_) == '+' || at(pos_) == '-') ++pos_;
    const int d = at(pos_);
    // The byte after the exponent mark is consumed before it is judged, so "1ex" fails with the x
    // included. At the end of the text there is nothing to consume.
    if (pos_ < n) ++pos_;
    if (!is_digit(d)) return std::unexpected(syntax_here(SyntaxCode::InvalidNumber));
    while (is_digit(at(pos_))) ++pos_;
  }
  return {};
}

// Passes scalars directly and keeps a stack of open brackets for the rest. For {"a":[1]} the stack
// grows to "{[", the ] pops one, the } pops the last, and the call returns with pos_ right behind
// the value.
Result<void> Reader::skip_value() {
  // The colon after a key, then whitespace.
  VORL_TRY(prepare());
  std::string open;  // the brackets still open, innermost last
  while (true) {
    const int c = skip_whitespace();
    bool opened = false;
    switch (c) {
      case -1: return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingValue));
      case 'n': ++pos_; VORL_TRY(parse_ident("ull")); break;
      case 't': ++pos_; VORL_TRY(parse_ident("rue")); break;
      case 'f': ++pos_; VORL_TRY(parse_ident("alse")); break;
      case '"': ++pos_; VORL_TRY(skip_string_body()); break;
      case '-': ++pos_; VORL_TRY(skip_number_body()); break;
      case '[':
      case '{':
        ++pos_;
        open += static_cast<char>(c);
        opened = true;
        break;
      default:
        // A closing bracket after a comma lands here too: [1,] fails with ExpectedSomeValue at the
        // bracket.
        if (!is_digit(c)) return std::unexpected(syntax_peek(SyntaxCode::ExpectedSomeValue));
        VORL_TRY(skip_number_body());
    }
    // An empty stack means the value was a lone scalar; a bracket just opened would be on it.
    if (open.empty()) return {};
    // After a value: close finished containers until a comma or a new member.
    bool accept_comma = !opened;
    while (true) {
      const int d = skip_whitespace();
      const char frame = open.back();
      if (d == ',' && accept_comma) {
        ++pos_;
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        ++pos_;
        open.pop_back();
        if (open.empty()) return {};
        // The container just closed is itself a finished value in the one around it, so a comma
        // may follow now even if it was empty.
        accept_comma = true;
        continue;
      }
      if (d < 0)
        return std::unexpected(syntax_peek(frame == '[' ? SyntaxCode::EofWhileParsingList
                                                        : SyntaxCode::EofWhileParsingObject));
      if (accept_comma)
        return std::unexpected(syntax_peek(frame == '[' ? SyntaxCode::ExpectedListCommaOrEnd
                                                        : SyntaxCode::ExpectedObjectCommaOrEnd));
      // Reached only right after an opening bracket, with neither a closer nor the end next: the
      // first member or element starts here, and no comma is due.
      break;
    }
    // In an object, the key and its colon are passed before the loop goes back for the value.
    // After a trailing comma the } is met here and fails with KeyMustBeAString.
    if (open.back() == '{') {
      const int q = skip_whitespace();
      if (q < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingObject));
      if (q != '"') return std::unexpected(syntax_peek(SyntaxCode::KeyMustBeAString));
      ++pos_;
      VORL_TRY(skip_string_body());
      const int colon = skip_whitespace();
      if (colon < 0) return std::unexpected(syntax_peek(SyntaxCode::EofWhileParsingObject));
      if (colon != ':') return std::unexpected(syntax_peek(SyntaxCode::ExpectedColon));
      ++pos_;
    }
  }
}

}  // namespace vorl::base::json
