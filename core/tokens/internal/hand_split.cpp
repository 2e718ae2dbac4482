// Each alternative of the pattern in its order, as the engine tries them:
// the first that matches gives the piece. ASCII is classed by a table, the
// rest by char_class.
#include "core/tokens/internal/hand_split.hpp"

#include <array>

#include "core/tokens/internal/char_classes.hpp"

namespace vorl::core::tokens::internal {
namespace {

enum class Kind : unsigned char { Letter, Digit, LineBreak, Space, Other, End };

constexpr std::array<Kind, 128> ascii_kinds() {
  std::array<Kind, 128> kinds{};
  for (int c = 0; c < 128; ++c) {
    Kind kind = Kind::Other;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) kind = Kind::Letter;
    else if (c >= '0' && c <= '9') kind = Kind::Digit;
    else if (c == '\r' || c == '\n') kind = Kind::LineBreak;
    else if ((c >= '\t' && c <= '\r') || c == ' ') kind = Kind::Space;  // the rest of ASCII's White_Space
    kinds[static_cast<std::size_t>(c)] = kind;
  }
  return kinds;
}

constexpr std::array<Kind, 128> kAsciiKinds = ascii_kinds();

struct Char {
  Kind kind;
  std::size_t length;
};

Kind kind_of(CharClass c) {
  switch (c) {
    case CharClass::Letter: return Kind::Letter;
    case CharClass::Number: return Kind::Digit;
    case CharClass::WhiteSpace: return Kind::Space;
    case CharClass::Other: break;
  }
  return Kind::Other;
}

// The character at `i` (a lead byte beyond ASCII) from valid UTF-8. Text
// that is not (never what the tokenizer splits) is still read within its
// bounds, a character at a time, but not classed as the engine would.
Char beyond_ascii(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[k])); };
  const char32_t lead = byte(i);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead < 0xC0 || i + length > text.size()) return {Kind::Other, 1};
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) code_point = (code_point << 6) | (byte(i + k) & 0x3F);
  return {kind_of(char_class(code_point)), length};
}

// Inlined into every loop: most characters are ASCII.
[[gnu::always_inline]] inline Char char_at(std::string_view text, std::size_t i) {
  if (i >= text.size()) return {Kind::End, 0};
  const auto byte = static_cast<unsigned char>(text[i]);
  return byte < 0x80 ? Char{kAsciiKinds[byte], 1} : beyond_ascii(text, i);
}

bool is_white(Kind kind) { return kind == Kind::Space || kind == Kind::LineBreak; }

// The end of a greedy run of `kind` from `i`.
std::size_t run_of(std::string_view text, std::size_t i, Kind kind) {
  for (Char c = char_at(text, i); c.kind == kind; c = char_at(text, i)) i += c.length;
  return i;
}

// What one alternative does at a place.
struct Try {
  enum class Is : unsigned char { NoMatch, Match, Open } is;
  std::size_t end = 0;
};
constexpr Try kNoMatch{Try::Is::NoMatch};
Try match_to(std::size_t end) { return {Try::Is::Match, end}; }

char lower(char c) { return static_cast<char>(c | 0x20); }

// (?i:'s|'t|'re|'ve|'m|'ll|'d)
Try contraction(std::string_view text, std::size_t pos) {
  if (text[pos] != '\'' || pos + 1 >= text.size()) return kNoMatch;
  // Without case, ſ matches s: beyond ASCII the engine decides.
  if (static_cast<unsigned char>(text[pos + 1]) >= 0x80) return {Try::Is::Open};
  if (char_at(text, pos + 1).kind != Kind::Letter) return kNoMatch;
  const char a = lower(text[pos + 1]);
  if (a == 's' || a == 't' || a == 'm' || a == 'd') return match_to(pos + 2);
  const char wanted = a == 'r' || a == 'v' ? 'e' : a == 'l' ? 'l' : '\0';
  if (wanted == '\0' || pos + 2 >= text.size()) return kNoMatch;
  // No character beyond ASCII matches e or l without case.
  const bool second = char_at(text, pos + 2).kind == Kind::Letter && lower(text[pos + 2]) == wanted;
  return second ? match_to(pos + 3) : kNoMatch;
}

// [^\r\n\p{L}\p{N}]?\p{L}+
Try letters(std::string_view text, std::size_t pos) {
  const Char first = char_at(text, pos);
  if (first.kind == Kind::Letter) return match_to(run_of(text, pos, Kind::Letter));
  if (first.kind != Kind::Space && first.kind != Kind::Other) return kNoMatch;
  const std::size_t next = pos + first.length;
  if (char_at(text, next).kind != Kind::Letter) return kNoMatch;
  return match_to(run_of(text, next, Kind::Letter));
}

// \p{N}{1,3}
Try digits(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  for (int n = 0; n < 3; ++n) {
    const Char c = char_at(text, end);
    if (c.kind != Kind::Digit) break;
    end += c.length;
  }
  return end > pos ? match_to(end) : kNoMatch;
}

// " ?[^\s\p{L}\p{N}]+[\r\n]*"
Try punctuation(std::string_view text, std::size_t pos) {
  std::size_t start = pos;
  if (text[pos] == ' ') {
    if (char_at(text, pos + 1).kind != Kind::Other) return kNoMatch;  // the space is no member
    start = pos + 1;
  } else if (char_at(text, pos).kind != Kind::Other) {
    return kNoMatch;
  }
  std::size_t end = run_of(text, start, Kind::Other);
  while (end < text.size() && (text[end] == '\r' || text[end] == '\n')) ++end;
  return match_to(end);
}

// \s*[\r\n]+|\s+(?!\S)|\s+ over a run of white space: up to its last line
// break if it has one; else all of it at the end of the text; else all but
// its last character, which is left to start the next piece; else the one
// character.
Try white_space(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  std::size_t last_start = pos;
  std::size_t after_break = 0;  // 0: no line break in the run
  for (Char c = char_at(text, end); is_white(c.kind); c = char_at(text, end)) {
    if (c.kind == Kind::LineBreak) after_break = end + 1;
    last_start = end;
    end += c.length;
  }
  if (end == pos) return kNoMatch;
  if (after_break != 0) return match_to(after_break);
  if (end == text.size() || last_start == pos) return match_to(end);
  return match_to(last_start);
}

using Alternative = Try (*)(std::string_view, std::size_t);

// The end of the first of the alternatives to match at `pos`, or nothing
// when one before it is open. As template arguments they are called
// directly, each inlined.
template <Alternative First, Alternative... Rest>
std::optional<std::size_t> first_match(std::string_view text, std::size_t pos) {
  const Try tried = First(text, pos);
  if (tried.is == Try::Is::Match) return tried.end;
  if (tried.is == Try::Is::Open) return std::nullopt;
  if constexpr (sizeof...(Rest) > 0) {
    return first_match<Rest...>(text, pos);
  } else {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::size_t> hand_piece_end(std::string_view text, std::size_t pos) {
  // Only the alternatives that can match at such a character, in the
  // pattern's order; the last of each list always matches.
  switch (char_at(text, pos).kind) {
    case Kind::Letter: return first_match<letters>(text, pos);
    case Kind::Digit: return first_match<digits>(text, pos);
    case Kind::LineBreak: return first_match<white_space>(text, pos);
    case Kind::Space: return first_match<letters, punctuation, white_space>(text, pos);
    case Kind::Other: return first_match<contraction, letters, punctuation>(text, pos);
    case Kind::End: break;
  }
  return std::nullopt;
}

}  // namespace vorl::core::tokens::internal
