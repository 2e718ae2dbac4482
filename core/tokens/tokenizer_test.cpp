// Tests of the cl100k_base tokenizer: known counts, special tokens, bad
// UTF-8, the fallback without an encoder, merging order on a small rank
// table, the data reader, and shared use from several threads.
#include "core/tokens/tokenizer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "core/tokens/internal/bpe_merge.hpp"
#include "core/tokens/internal/encoding_data.hpp"
#include "core/tokens/internal/split_pattern.hpp"

namespace vorl::core::tokens {
namespace {

using internal::BpeRanks;

const Tokenizer& cl100k() {
  const auto& tokenizer = cl100k_base();
  EXPECT_TRUE(tokenizer.has_value()) << tokenizer.error();
  return *tokenizer;
}

TEST(Tokenizer, KnownCounts) {
  // Counts as the reference tokenizer gives them.
  struct Case {
    std::string text;
    std::uint64_t tokens;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"hello world", 2},
      {"Hello, world!", 4},
      {"tiktoken is great!", 6},
      {"don't", 2},
      {"DON'T", 2},
      {"I'll've", 3},
      {"'S", 1},
      {"\xC5\xBF's", 3},  // long s: the contraction matches without case
      {"    x", 2},
      {"   ", 1},
      {"\t\t", 1},
      {"\n\n\n", 1},
      {"  \n  \n  x", 3},
      {"x" + std::string(100, ' ') + "y", 4},
      {"1234567", 3},  // digits go in threes
      {"1,234.5678", 6},
      {"人工智能", 5},
      {"👨‍👩‍👧‍👦", 18},
      {"\xEF\xBF\xBD", 1},
      {"a\xEF\xBF\xBD" "b", 3},
      // White space beyond ASCII, and look-alikes that are not white space.
      {"x\xE1\xA0\x8Ey", 5},          // U+180E: not white space
      {" \xE1\xA0\x8E" "abc", 4},
      {"\xE1\xA0\x8E's", 5},
      {"a\xC2\x85" "b", 4},           // U+0085
      {" \xC2\xA0 x", 2},             // U+00A0
      {"\xE3\x80\x80\xE3\x80\x80" "a", 3},  // U+3000
      {"a\xE2\x80\xA8\xE2\x80\xA9" "b", 6},  // U+2028 U+2029
      {"\xE1\x9A\x80x", 4},           // U+1680
      {"\xE2\x80\xAFx\xE2\x81\x9Fy", 6},  // U+202F U+205F
      {"\xE2\x80\x8B\xE2\x80\x8B", 1},  // U+200B
      {"\xEF\xBB\xBF" "a", 2},        // U+FEFF
      {"\xC2\xAD", 1},                // U+00AD
  };
  const Tokenizer& tokenizer = cl100k();
  for (const auto& c : cases) EXPECT_EQ(tokenizer.count(c.text), c.tokens) << c.text;
}

TEST(Tokenizer, SpecialTokensCountOneWherever) {
  struct Case {
    std::string text;
    std::uint64_t tokens;
  };
  const std::vector<Case> cases = {
      {"<|endoftext|>", 1},
      {"<|endofprompt|>", 1},
      {"a<|endoftext|>b", 3},
      {"<|endoftext|><|endoftext|>", 2},
      {"<|fim_prefix|>x<|fim_suffix|>y<|fim_middle|>", 5},
      {"<|endoftext|", 6},  // incomplete: ordinary text
  };
  const Tokenizer& tokenizer = cl100k();
  for (const auto& c : cases) EXPECT_EQ(tokenizer.count(c.text), c.tokens) << c.text;
  // The text on either side is counted on its own, as if the marker were a wall.
  EXPECT_EQ(tokenizer.count("hello<|endoftext|> world"),
            tokenizer.count("hello") + 1 + tokenizer.count(" world"));
}

TEST(Tokenizer, InvalidUtf8CountsAsReplacementCharacter) {
  const Tokenizer& tokenizer = cl100k();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},  // cut short at the end
      {"\xE2\x82 x\xF0\x9F\x98", "\xEF\xBF\xBD x\xEF\xBF\xBD"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL is valid
  };
  for (const auto& [bad, replaced] : cases) EXPECT_EQ(tokenizer.count(bad), tokenizer.count(replaced));
  std::string noise;
  std::mt19937 random(7);
  for (int i = 0; i < 100'000; ++i) noise += static_cast<char>(random());
  EXPECT_GT(tokenizer.count(noise), 0u);
}

TEST(Tokenizer, LongPiecesAreMergedFully) {
  const Tokenizer& tokenizer = cl100k();
  // One piece each: a long word, a long run of spaces before a word.
  const std::string word(200'000, 'a');
  const std::uint64_t word_tokens = tokenizer.count(word);
  EXPECT_GT(word_tokens, 0u);
  EXPECT_LT(word_tokens, word.size() / 4);
  // Built by push_back: gcc 12 warns falsely on string(n, c) + "x" after inlining.
  std::string spaces_then_x(100'000, ' ');
  spaces_then_x.push_back('x');
  EXPECT_EQ(tokenizer.count(spaces_then_x),
            tokenizer.count(std::string(99'999, ' ')) + tokenizer.count(" x"));
}

TEST(CountTokens, FallsBackToAQuarterOfTheBytes) {
  const std::expected<Tokenizer, std::string> none = std::unexpected("no data");
  EXPECT_EQ(count_tokens("0123456789", none), 2u);
  EXPECT_EQ(count_tokens("abc", none), 0u);
  EXPECT_EQ(count_tokens("", none), 0u);
  EXPECT_EQ(count_tokens("hello world"), 2u);
}

TEST(Tokenizer, SharedByThreads) {
  const std::string text = "Threads share one tokenizer: 人工智能 <|endoftext|> don't 12345 ";
  const std::uint64_t expected = count_tokens(text);
  std::vector<std::uint64_t> seen(8);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 200; ++i) seen[t] = count_tokens(text);
      });
    }
  }
  for (const std::uint64_t n : seen) EXPECT_EQ(n, expected);
}

// --- Merging, on a small table: every byte, then the tokens given.

BpeRanks small_table(const std::vector<std::string>& merged) {
  std::vector<std::string> storage;
  for (int b = 0; b < 256; ++b) storage.emplace_back(1, static_cast<char>(b));
  for (const auto& m : merged) storage.push_back(m);
  std::vector<BpeRanks::Token> tokens;
  for (std::size_t i = 0; i < storage.size(); ++i)
    tokens.push_back({storage[i], static_cast<std::uint32_t>(i)});
  return BpeRanks(tokens);
}

// The merge rule written the plain way: scan for the lowest-ranked pair,
// leftmost first, merge, repeat.
std::size_t naive_count(std::string_view piece, const BpeRanks& ranks) {
  if (ranks.find(piece) != internal::kNoRank) return 1;
  std::vector<std::string> parts;
  for (const char c : piece) parts.emplace_back(1, c);
  for (;;) {
    std::size_t best = parts.size();
    std::uint32_t best_rank = internal::kNoRank;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      const std::uint32_t rank = ranks.find(parts[i] + parts[i + 1]);
      if (rank < best_rank) {
        best_rank = rank;
        best = i;
      }
    }
    if (best == parts.size()) return parts.size();
    parts[best] += parts[best + 1];
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(best) + 1);
  }
}

TEST(BpeMerge, LowestRankFirstThenLeftmost) {
  struct Case {
    std::vector<std::string> merged;  // in rank order
    std::string piece;
    std::size_t tokens;
  };
  const std::vector<Case> cases = {
      {{}, "", 0},
      {{}, "x", 1},
      {{}, "abc", 3},
      {{"abc"}, "abc", 1},  // a token as a whole, with no pair to get there
      // "bc" before "ab" opens the way to "bcd"; "ab" first would leave three.
      {{"bc", "ab", "bcd"}, "abcd", 2},
      {{"ab", "bc", "bcd"}, "abcd", 3},
      // Equal ranks: the leftmost "aa" merges, so "aab" is never formed.
      {{"aa", "aab"}, "aaab", 3},
      {{"aa", "aaaa"}, "aaaaaaaa", 2},
  };
  for (const auto& c : cases) {
    const BpeRanks ranks = small_table(c.merged);
    EXPECT_EQ(internal::count_piece_tokens(c.piece, ranks), c.tokens) << c.piece;
    EXPECT_EQ(naive_count(c.piece, ranks), c.tokens) << c.piece;
  }
}

TEST(BpeMerge, AgreesWithThePlainRuleOnRandomPieces) {
  // In the first table "abb" ranks below "bb", which a merge can make it
  // from: long pieces then take the heap. In the second every token ranks
  // above its parts, as in a learnt encoding, and long pieces take the
  // buckets by rank. "bbb" and "aaaaa" make long runs of one rank.
  const std::vector<std::vector<std::string>> tables = {
      {"ab", "ba", "aa", "abb", "bab", "aab", "abab", "bb", "aaaa", "babb", "bbbb", "ababab", "c", "ac", "cab"},
      {"ab", "ba", "aa", "bb", "aab", "abb", "bab", "abab", "aaaa", "babb", "bbbb", "ababab", "ac", "cab",
       "bbbbbbbb", "aaaaaaaa"},
  };
  for (const auto& table : tables) {
    const BpeRanks ranks = small_table(table);
    std::mt19937 random(11);
    // Lengths on both sides of the switch from the plain scan to the long merge.
    for (int i = 0; i < 1500; ++i) {
      std::string piece(1 + random() % 200, 'a');
      const char* letters = i % 4 == 0 ? "ab" : i % 4 == 1 ? "aaab" : "abc";
      const std::size_t count = std::string_view(letters).size();
      for (char& c : piece) c = letters[random() % count];
      ASSERT_EQ(internal::count_piece_tokens(piece, ranks), naive_count(piece, ranks)) << piece;
    }
  }
}

TEST(BpeMerge, KeptCountsAnswerOnlyForTheirTable) {
  // Tables made and dropped in turn may reuse one address: a count kept for
  // a piece under one table must not answer under the next.
  const std::string piece = "abababab";
  for (int round = 0; round < 3; ++round) {
    const BpeRanks pairs = small_table({"ab"});
    EXPECT_EQ(internal::count_piece_tokens(piece, pairs), 4u);
    const BpeRanks fours = small_table({"ab", "abab"});
    EXPECT_EQ(internal::count_piece_tokens(piece, fours), 2u);
  }
}

// --- The data reader and a tokenizer made from small data.

TEST(EncodingData, RejectsMalformedData) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "not a JSON object"},
      {R"({"bpe_ranks": "! 0 YQ=="})", "\"pat_str\""},
      {R"({"pat_str": "x"})", "\"bpe_ranks\""},
      {R"({"pat_str": "x", "bpe_ranks": "! zero YQ=="})", "bad first rank"},
      {R"({"pat_str": "x", "bpe_ranks": "! 0 Y*=="})", "bad base64"},
      {R"({"pat_str": "x", "bpe_ranks": "! 0 YQ== Yg=="})", "single byte"},
      {R"({"pat_str": "x", "special_tokens": [], "bpe_ranks": ""})", "special_tokens"},
  };
  for (const auto& [json, reason] : cases) {
    const auto data = internal::read_encoding_data(json);
    ASSERT_FALSE(data.has_value()) << json;
    EXPECT_NE(data.error().find(reason), std::string::npos) << data.error();
  }
}

// Every byte in base64, rank = byte, then the given extra line if any.
std::string small_encoding(std::string_view pattern, std::string_view specials,
                           std::string_view extra_line) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string ranks = "! 0";
  for (int b = 0; b < 256; ++b) {
    ranks += ' ';
    ranks += kDigits[b >> 2];
    ranks += kDigits[(b & 3) << 4];
    ranks += "==";
  }
  return std::string(R"({"pat_str": ")") + std::string(pattern) + R"(", "special_tokens": )" +
         std::string(specials) + R"(, "bpe_ranks": ")" + ranks +
         (extra_line.empty() ? "" : "\\n" + std::string(extra_line)) + "\"}";
}

TEST(EncodingData, SameRanksWithAndWithoutEscapes) {
  // One line, read in place; the same with an escaped "/" parsed as JSON.
  for (const std::string_view extra : {"", " \\/w==", "\\n! 300 \\/w=="}) {
    std::string json = small_encoding("x", "{}", "");
    json.insert(json.rfind('"'), std::string(" YWI=") + std::string(extra));
    const auto data = internal::read_encoding_data(json);
    ASSERT_TRUE(data.has_value()) << data.error();
    EXPECT_EQ(data->ranks.find("ab"), 256u) << extra;
    EXPECT_EQ(data->pattern, "x");
  }
}

TEST(EncodingData, ReadsRankLinesAndSpecials) {
  // "ab" (YWI=) and "abc" (YWJj) on a second line from rank 300.
  const auto data = internal::read_encoding_data(
      small_encoding("\\\\S+|\\\\s+", R"({"<s>": 1000, "<s>x": 1001})", "! 300 YWI= YWJj"));
  ASSERT_TRUE(data.has_value()) << data.error();
  EXPECT_EQ(data->pattern, "\\S+|\\s+");
  EXPECT_EQ(data->ranks.size(), 258u);
  EXPECT_EQ(data->ranks.find("ab"), 300u);
  EXPECT_EQ(data->ranks.find("abc"), 301u);
  EXPECT_EQ(data->ranks.find("abd"), internal::kNoRank);
  EXPECT_EQ(data->ranks.find("\xFF"), 255u);
  EXPECT_EQ(data->special_tokens, (std::vector<std::string>{"<s>", "<s>x"}));
}

TEST(SplitPattern, SpellsOutOnlyRealWhiteSpaceClasses) {
  const std::string ws = internal::with_unicode_white_space("\\s");
  ASSERT_NE(ws, "\\s");
  const std::string members = ws.substr(1, ws.size() - 2);  // without the brackets
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\\s+(?!\\S)", ws + "+(?![^" + members + "])"},
      {"[^\\s\\p{L}]", "[^" + members + "\\p{L}]"},
      {"[]\\s]x\\s", "[]" + members + "]x" + ws},  // ] first is a member
      {"\\\\s", "\\\\s"},                          // an escaped backslash, then s
      {"[\\S]", "[\\S]"},                            // no spelt-out form in a class
      {"\\d\\p{N}", "\\d\\p{N}"},
  };
  for (const auto& [pattern, expected] : cases)
    EXPECT_EQ(internal::with_unicode_white_space(pattern), expected) << pattern;
}

TEST(Tokenizer, BadSplitPatternIsAnError) {
  const auto tokenizer = Tokenizer::from_data(small_encoding("(", "{}", ""));
  ASSERT_FALSE(tokenizer.has_value());
  EXPECT_NE(tokenizer.error().find("split pattern"), std::string::npos) << tokenizer.error();
}

TEST(Tokenizer, SplitsSpecialsFirstLongestAtAPlace) {
  const auto tokenizer = Tokenizer::from_data(
      small_encoding("\\\\S+|\\\\s+", R"({"<s>": 1000, "<s>x": 1001, "": 1002})", "! 300 YWI= YWJj"));
  ASSERT_TRUE(tokenizer.has_value()) << tokenizer.error();
  struct Case {
    std::string text;
    std::uint64_t tokens;
  };
  const std::vector<Case> cases = {
      {"abc", 1},      {"abc abc", 3},   {"ab<s>c", 3},  {"<s>x", 1},  {"<s>xab", 2},
      {"<s<s>>", 4},   {"<s><s>", 2},    {"", 0},        {"abcd", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenizer->count(c.text), c.tokens) << c.text;
}

}  // namespace
}  // namespace vorl::core::tokens
