// The hand split against the pattern it stands for, piece by piece, on text
// made to meet every alternative's edges, with characters beyond ASCII of
// every class next to each, and on the mixed corpus.
#include "core/tokens/internal/hand_split.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/regex.hpp"
#include "core/tokens/internal/split_pattern.hpp"
#include "core/tokens/internal/tiktoken_reference_for_tests.hpp"

namespace vorl::core::tokens {
namespace {

using base::RegexSpan;

const base::Regex& pattern() {
  static const base::Regex regex =
      *base::Regex::compile(internal::with_unicode_white_space(internal::kHandSplitPattern));
  return regex;
}

std::vector<RegexSpan> spans_by_pattern(std::string_view text) {
  std::vector<RegexSpan> spans;
  EXPECT_TRUE(pattern().for_each_match(text, [&](RegexSpan span) {
    spans.push_back(span);
    return true;
  }));
  return spans;
}

// By hand where it answers, by the pattern where it does not; `by_hand`
// counts the pieces the hand split gave.
std::vector<RegexSpan> spans_by_hand(std::string_view text, std::size_t& by_hand) {
  std::vector<RegexSpan> spans;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.size();
    if (const auto hand = internal::hand_piece_end(text, pos)) {
      end = *hand;
      ++by_hand;
    } else if (const auto found = pattern().find_span(text, pos); found && *found) {
      end = (*found)->end;
    }
    spans.push_back({pos, end});
    pos = end;
  }
  return spans;
}

TEST(HandSplit, AgreesWithThePatternOnEdgeText) {
  // Contractions whole, cut and in other cases; white space of every ASCII
  // kind; digits in runs about three; punctuation before line breaks; and
  // beyond ASCII: letters (é, ſ, 中, 𝐀), numbers (٣, Ⅻ, ²), white space
  // (U+00A0, U+3000, U+2028, U+0085) and others (—, a combining accent,
  // U+180E, an emoji).
  const std::vector<std::string> atoms = {
      "a",  "Z",  "s",  "t",  "e",  "l",  "re", "VE", "ll", "m",      "d",      "'",      "'S",
      "'LL", "'r", "1", "23", "4567", " ", "  ", "\t", "\n", "\r\n", "\r",     "\v",     "\f",
      "!",  "...", "(", "-", "\x01", "\xC3\xA9", "\xC5\xBF", "\xE4\xB8\xAD", "\xF0\x9D\x90\x80",
      "\xD9\xA3", "\xE2\x85\xAB", "\xC2\xB2", "\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\xA8",
      "\xC2\x85", "\xE2\x80\x94", "\xCC\x81", "\xE1\xA0\x8E", "\xF0\x9F\x98\x80"};
  std::mt19937 random(56);
  std::size_t by_hand = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (std::size_t n = 1 + random() % 12; n > 0; --n) text += atoms[random() % atoms.size()];
    ASSERT_EQ(spans_by_hand(text, by_hand), spans_by_pattern(text)) << text;
  }
  EXPECT_GT(by_hand, 0u);
}

TEST(HandSplit, AgreesWithThePatternOnTheMixedCorpus) {
  std::size_t by_hand = 0;
  for (const std::string& chunk : tiktoken_reference::make_corpus(1 << 18)) {
    ASSERT_EQ(spans_by_hand(chunk, by_hand), spans_by_pattern(chunk)) << chunk;
  }
  EXPECT_GT(by_hand, 0u);
}

}  // namespace
}  // namespace vorl::core::tokens
