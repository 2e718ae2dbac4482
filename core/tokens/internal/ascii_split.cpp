// Each alternative of the pattern in its order, as the engine tries them:
// the first that matches gives the piece. An alternative that would have to
// classify a character beyond ASCII leaves the answer open, since a later
// alternative may only be taken once the earlier ones are known to fail.
#include "core/tokens/internal/ascii_split.hpp"

#include <array>

namespace vorl::core::tokens::internal {
namespace {

enum class Kind : unsigned char { Letter, Digit, LineBreak, Space, Other, Beyond, End };

constexpr std::array<Kind, 256> kinds_of_bytes() {
  std::array<Kind, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    Kind kind = Kind::Other;
    if (c >= 0x80) kind = Kind::Beyond;
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) kind = Kind::Letter;
    else if (c >= '0' && c <= '9') kind = Kind::Digit;
    else if (c == '\r' || c == '\n') kind = Kind::LineBreak;
    else if ((c >= '\t' && c <= '\r') || c == ' ') kind = Kind::Space;  // the rest of ASCII's White_Space
    kinds[static_cast<std::size_t>(c)] = kind;
  }
  return kinds;
}

constexpr std::array<Kind, 256> kKinds = kinds_of_bytes();

Kind kind_at(std::string_view text, std::size_t i) {
  return i < text.size() ? kKinds[static_cast<unsigned char>(text[i])] : Kind::End;
}

bool is_white(Kind kind) { return kind == Kind::Space || kind == Kind::LineBreak; }

// What one alternative does at a place.
struct Try {
  enum class Is : unsigned char { NoMatch, Match, Open } is;
  std::size_t end = 0;
};
constexpr Try kNoMatch{Try::Is::NoMatch};
constexpr Try kOpen{Try::Is::Open};
Try match_to(std::size_t end) { return {Try::Is::Match, end}; }

// A greedy run of `kind` from `i`: open when the character after it is
// beyond ASCII, as it might belong to the run.
Try run_of(std::string_view text, std::size_t i, Kind kind) {
  while (kind_at(text, i) == kind) ++i;
  return kind_at(text, i) == Kind::Beyond ? kOpen : match_to(i);
}

char lower(char c) { return static_cast<char>(c | 0x20); }

// (?i:'s|'t|'re|'ve|'m|'ll|'d)
Try contraction(std::string_view text, std::size_t pos) {
  if (text[pos] != '\'') return kNoMatch;
  const Kind first = kind_at(text, pos + 1);
  if (first == Kind::Beyond) return kOpen;  // ſ matches s without case
  if (first != Kind::Letter) return kNoMatch;
  const char a = lower(text[pos + 1]);
  if (a == 's' || a == 't' || a == 'm' || a == 'd') return match_to(pos + 2);
  const char wanted = a == 'r' || a == 'v' ? 'e' : a == 'l' ? 'l' : '\0';
  if (wanted == '\0') return kNoMatch;
  const Kind second = kind_at(text, pos + 2);
  if (second == Kind::Beyond) return kOpen;
  return second == Kind::Letter && lower(text[pos + 2]) == wanted ? match_to(pos + 3) : kNoMatch;
}

// [^\r\n\p{L}\p{N}]?\p{L}+
Try letters(std::string_view text, std::size_t pos) {
  const Kind first = kind_at(text, pos);
  if (first == Kind::Letter) return run_of(text, pos, Kind::Letter);
  if (first != Kind::Space && first != Kind::Other) return kNoMatch;
  const Kind second = kind_at(text, pos + 1);
  if (second == Kind::Beyond) return kOpen;
  return second == Kind::Letter ? run_of(text, pos + 1, Kind::Letter) : kNoMatch;
}

// \p{N}{1,3}
Try digits(std::string_view text, std::size_t pos) {
  if (kind_at(text, pos) != Kind::Digit) return kNoMatch;
  std::size_t end = pos + 1;
  for (; end < pos + 3; ++end) {
    const Kind kind = kind_at(text, end);
    if (kind == Kind::Beyond) return kOpen;
    if (kind != Kind::Digit) break;
  }
  return match_to(end);
}

// " ?[^\s\p{L}\p{N}]+[\r\n]*"
Try punctuation(std::string_view text, std::size_t pos) {
  std::size_t start = pos;
  if (text[pos] == ' ') {
    const Kind next = kind_at(text, pos + 1);
    if (next == Kind::Beyond) return kOpen;
    if (next != Kind::Other) return kNoMatch;  // the space alone is no member
    start = pos + 1;
  } else if (kind_at(text, pos) != Kind::Other) {
    return kNoMatch;
  }
  const Try run = run_of(text, start, Kind::Other);
  if (run.is != Try::Is::Match) return run;
  std::size_t end = run.end;
  while (kind_at(text, end) == Kind::LineBreak) ++end;
  return match_to(end);
}

// \s*[\r\n]+|\s+(?!\S)|\s+ over a run of white space: up to its last line
// break if it has one; else all of it at the end of the text; else all but
// its last character, which leaves that one to start the next piece; else
// the one character.
Try white_space(std::string_view text, std::size_t pos) {
  if (!is_white(kind_at(text, pos))) return kNoMatch;
  std::size_t end = pos;
  while (is_white(kind_at(text, end))) ++end;
  if (kind_at(text, end) == Kind::Beyond) return kOpen;
  for (std::size_t i = end; i > pos; --i) {
    if (kind_at(text, i - 1) == Kind::LineBreak) return match_to(i);
  }
  if (end == text.size() || end - pos == 1) return match_to(end);
  return match_to(end - 1);
}

}  // namespace

std::optional<std::size_t> ascii_piece_end(std::string_view text, std::size_t pos) {
  if (kind_at(text, pos) == Kind::Beyond) return std::nullopt;
  for (const auto alternative : {contraction, letters, digits, punctuation, white_space}) {
    const Try tried = alternative(text, pos);
    if (tried.is == Try::Is::Open) return std::nullopt;
    if (tried.is == Try::Is::Match) return tried.end;
  }
  return std::nullopt;  // not reached: white_space takes what the others leave
}

}  // namespace vorl::core::tokens::internal
