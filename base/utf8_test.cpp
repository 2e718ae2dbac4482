// Tests of UTF-8 validation, lossy decoding, the incremental decoder and cutting.
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vorl::base {
namespace {

// A std::string, so that the expected texts below can be joined with +.
const std::string R(kReplacementUtf8);

struct LossyCase {
  std::string input;
  std::string expected;
};

// Each ill-formed maximal subpart becomes exactly one U+FFFD.
const std::vector<LossyCase>& lossy_cases() {
  // Built on the first call, which comes from a running test, so R is already initialised.
  static const std::vector<LossyCase> cases = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},  // around the surrogates
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
      // stray continuation bytes and bytes that never start a character
      {"\x80", R},
      {"\xBF\x80", R + R},
      {"\xFE\xFF", R + R},
      {"\xF5\x80\x80\x80", R + R + R + R},
      // overlong forms
      {"\xC0\x80", R + R},
      {"\xC1\xBF", R + R},
      {"\xE0\x80\x80", R + R + R},
      {"\xE0\x9F\xBF", R + R + R},
      {"\xF0\x80\x80\x80", R + R + R + R},
      {"\xF0\x8F\xBF\xBF", R + R + R + R},
      // surrogates
      {"\xED\xA0\x80", R + R + R},
      {"\xED\xBF\xBF", R + R + R},
      // above U+10FFFF
      {"\xF4\x90\x80\x80", R + R + R + R},
      // truncated characters: the fitting prefix is one replacement
      {"\xC3", R},
      {"\xE2\x82", R},
      {"\xF0\x9F\x98", R},
      {"\xE2\x82x", R + "x"},
      {"\xF0\x9F\x98\xC3\xA9", R + "\xC3\xA9"},
      // the example of the Unicode standard for maximal subparts
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  return cases;
}

TEST(Utf8, LossyDecodingReplacesMaximalSubparts) {
  for (const auto& c : lossy_cases()) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    EXPECT_EQ(to_valid_utf8(c.input), c.expected);
    // Decoding leaves a text unchanged exactly when it is well-formed, so the same table also
    // gives the expected answer of the validator.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
  }
}

TEST(Utf8, ValidPrefixStopsAtFirstIllFormedByte) {
  // "ab" and the two bytes of U+00E9 make 4; E2 82 only begins a character, so it is not counted.
  EXPECT_EQ(valid_utf8_prefix("ab\xC3\xA9\xE2\x82"), 4u);
  // The literal is split because a hex escape takes every hex digit that follows, and a, b and c
  // are hex digits.
  EXPECT_EQ(valid_utf8_prefix("\x80"
                              "abc"),
            0u);
  EXPECT_EQ(valid_utf8_prefix("abc"), 3u);
}

// Whole-text validation answers what the decoder finds, for every short
// sequence placed on and across the sixteen-byte block boundaries.
TEST(Utf8, ValidationAgreesWithTheDecoderEverywhere) {
  // The decoder is the reference here. Both validators check the byte ranges in code of their own,
  // so a range changed in only one of these places shows up as a disagreement.
  const auto agree = [](const std::string& text) {
    const bool valid = to_valid_utf8(text) == text;
    return is_valid_utf8(text) == valid && (valid_utf8_prefix(text) == text.size()) == valid;
  };
  // All 256 single bytes and all 65536 pairs go in, so each possible lead meets each possible
  // second byte.
  std::vector<std::string> sequences;
  for (int a = 0; a < 256; ++a) {
    sequences.push_back(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) sequences.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  // Later bytes come from the edges of the continuation range, 7F/80 and BF/C0. 9F and A0 are
  // limits for the second byte after ED and E0, and must not be applied to a third byte.
  const unsigned char tails[] = {0x00, 0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  // Runs past F4 on purpose: F5 to F7 look like four-byte leads but never start a character.
  for (int lead = 0xE0; lead <= 0xF7; ++lead) {
    for (int b = 0; b < 256; ++b) {
      for (unsigned char c : tails) {
        std::string three{static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c)};
        sequences.push_back(three);
        // For these leads the three bytes above stay in the list as a truncated character, beside
        // the four-byte forms.
        if (lead >= 0xF0) {
          for (unsigned char d : tails) sequences.push_back(three + static_cast<char>(d));
        }
      }
    }
  }
  const std::string before_ascii(13, 'a');
  const std::string before_wide = "a\xE7\x9F\xA5\xE7\x9F\xA5\xE7\x9F\xA5\xCE\xBB\xCE\xBB";  // 13 bytes
  for (const std::string& sequence : sequences) {
    for (std::size_t offset : {0, 12, 13, 14, 15}) {
      for (const std::string* before : {&before_ascii, &before_wide}) {
        // A valid two-byte character follows the sequence, so a truncated one is broken by a lead
        // byte instead of by the end of the text.
        const std::string text = before->substr(0, offset) + sequence + "\xC3\xA9tail";
        ASSERT_TRUE(agree(text)) << ::testing::PrintToString(text);
      }
    }
  }
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(7);
  const std::string pieces[] = {"a", "\xC3\xA9", "\xE7\x9F\xA5", "\xF0\x9F\x98\x80", "\x80",
                                "\xE7\x9F", "\xF0", "\xED\xA0\x80", "\xC0\xAF", "\n"};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 60);
    // Neighbouring pieces can join into a valid character, as E7 9F followed by 80 does, so
    // validity cannot be told from the pieces and is left to the decoder.
    for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
    ASSERT_TRUE(agree(text)) << ::testing::PrintToString(text);
  }
}

TEST(Utf8, DecodeCharReportsCodePointAndLength) {
  DecodedChar d = decode_char("\xE2\x82\xAC!");
  EXPECT_EQ(d.code_point, U'\u20AC');
  EXPECT_EQ(d.length, 3u);
  EXPECT_TRUE(d.valid);
  d = decode_char("\xE2\x82!");
  EXPECT_EQ(d.code_point, kReplacementChar);
  // Only the two fitting bytes are covered, so a caller that advances by the length reads "!" as
  // the next character.
  EXPECT_EQ(d.length, 2u);
  EXPECT_FALSE(d.valid);
  EXPECT_EQ(decode_char("").length, 0u);
}

TEST(Utf8, EveryScalarValueRoundTrips) {
  for (char32_t cp = 0; cp <= kMaxCodePoint; ++cp) {
    // A surrogate is encoded as U+FFFD and so would not come back as itself.
    if (is_surrogate(cp)) continue;
    const std::string s = encode_code_point(cp);
    // Encoder and decoder check each other here: a wrong bit or length in either one breaks the
    // match.
    const DecodedChar d = decode_char(s);
    ASSERT_TRUE(d.valid) << static_cast<std::uint32_t>(cp);
    ASSERT_EQ(d.code_point, cp);
    ASSERT_EQ(d.length, s.size());
  }
}

TEST(Utf8, AppendCodePointEncodesBoundariesAndReplacesNonScalars) {
  const std::vector<std::pair<char32_t, std::string>> cases = {
      {0x24, "$"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, R},
      {0xDFFF, R},
      {0x110000, R},
      {0xFFFFFFFF, R},
  };
  for (const auto& [cp, expected] : cases) {
    // Starts with text already present, to show that appending keeps it.
    std::string out = "x";
    append_code_point(out, cp);
    EXPECT_EQ(out, "x" + expected) << static_cast<std::uint32_t>(cp);
  }
  // The expected text is built by count, because a literal would end at its NUL and give an empty
  // string.
  EXPECT_EQ(std::string(1, '\0'), encode_code_point(0));
}

TEST(Utf8, TruncateCutsOnCharacterBoundary) {
  const std::string text = "h\xC3\xA9\xF0\x9F\x98\x80!";  // h é 😀 !
  // The characters end at bytes 1, 3, 7 and 8. A limit of 6 falls inside the four-byte one and so
  // goes back to 3, while 7 just holds it.
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {0, ""},
      {1, "h"},
      {2, "h"},
      {3, "h\xC3\xA9"},
      {4, "h\xC3\xA9"},
      {6, "h\xC3\xA9"},
      {7, "h\xC3\xA9\xF0\x9F\x98\x80"},
      {8, text},
      {100, text},
  };
  for (const auto& [max, expected] : cases) EXPECT_EQ(truncate_utf8(text, max), expected) << max;
  // Ill-formed bytes are cut like single characters.
  EXPECT_EQ(truncate_utf8("a\x80\x80\x80\x80\x80", 3), "a\x80\x80");
  // E2 82 is one ill-formed sequence of two bytes, so a limit of 1 cannot hold it and nothing is
  // left.
  EXPECT_EQ(truncate_utf8("\xE2\x82x", 1), "");
}

TEST(Utf8, FirstCharsCountsCharactersNotBytes) {
  const std::string text = "h\xC3\xA9\xF0\x9F\x98\x80!";  // h é 😀 !
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {0, ""}, {1, "h"}, {2, "h\xC3\xA9"}, {3, "h\xC3\xA9\xF0\x9F\x98\x80"}, {4, text}, {9, text},
  };
  // A count beyond the end, such as 9 for four characters, gives the whole text.
  for (const auto& [count, expected] : cases) EXPECT_EQ(first_chars(text, count), expected) << count;
  EXPECT_EQ(char_count(text), 4u);
  EXPECT_EQ(char_count(""), 0u);
  // "\xE2\x82" is one ill-formed character, then x.
  EXPECT_EQ(char_count("\xE2\x82x"), 2u);
  // The ill-formed bytes come back as they stand, since the result is a view into the text and not
  // a decoding.
  EXPECT_EQ(first_chars("\xE2\x82x", 1), "\xE2\x82");
}

// Feeds slices of `chunk` bytes, the last one possibly shorter, and then finishes, without which a
// truncated end would be missing from the result. `chunk` must not be 0, or the loop would never
// advance.
std::string decode_in_chunks(std::string_view input, std::size_t chunk) {
  Utf8Decoder decoder;
  std::string out;
  for (std::size_t i = 0; i < input.size(); i += chunk) decoder.feed(input.substr(i, chunk), out);
  decoder.finish(out);
  return out;
}

TEST(Utf8Decoder, ByteByByteEqualsWholeDecode) {
  std::string all;
  for (const auto& c : lossy_cases()) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    EXPECT_EQ(decode_in_chunks(c.input, 1), c.expected);
    // Joined, a truncated case no longer ends the input: the lone C3 is now broken by the E2 of
    // the next case.
    all += c.input;
  }
  // Sizes 1 to 7 lie on both sides of the longest character, four bytes, so boundaries fall at
  // varied places inside characters.
  for (std::size_t chunk = 1; chunk <= 7; ++chunk)
    EXPECT_EQ(decode_in_chunks(all, chunk), to_valid_utf8(all));
}

TEST(Utf8Decoder, RandomBytesInRandomChunksEqualWholeDecode) {
  std::mt19937 rng(12345);
  // Bias towards lead and continuation bytes so that split characters are common.
  const std::string alphabet =
      "a\x80\x8F\x90\x9F\xA0\xBF\xC2\xDF\xE0\xE1\xED\xEF\xF0\xF1\xF4\xF5\xFF";
  for (int round = 0; round < 300; ++round) {
    std::string input;
    const int n = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < n; ++i) input += alphabet[rng() % alphabet.size()];
    Utf8Decoder decoder;
    std::string out;
    for (std::size_t i = 0; i < input.size();) {
      // A length of 0 is drawn too: an empty chunk must neither change the output nor drop
      // held-back bytes.
      const std::size_t len = std::uniform_int_distribution<std::size_t>(0, 5)(rng);
      decoder.feed(std::string_view(input).substr(i, len), out);
      i += len;
      // Holds after each chunk and not only at the end, because an incomplete character is kept
      // back and never written in part.
      EXPECT_TRUE(is_valid_utf8(out));
    }
    decoder.finish(out);
    ASSERT_EQ(out, to_valid_utf8(input)) << ::testing::PrintToString(input);
  }
}

TEST(Utf8Decoder, HoldsSplitCharacterUntilCompleteOrFinished) {
  Utf8Decoder decoder;
  // The two bytes of the unfinished character are held; the next two calls add its third and
  // fourth byte, and only then does it appear, followed by z.
  EXPECT_EQ(decoder.feed("a\xF0\x9F"), "a");
  EXPECT_TRUE(decoder.has_pending());
  EXPECT_EQ(decoder.feed("\x98"), "");
  EXPECT_EQ(decoder.feed("\x80z"), "\xF0\x9F\x98\x80z");
  EXPECT_FALSE(decoder.has_pending());
  EXPECT_EQ(decoder.feed("\xE2\x82"), "");
  // Two held bytes are one maximal subpart and give one U+FFFD. Finishing also clears them, so the
  // second call adds nothing.
  EXPECT_EQ(decoder.finish(), R);
  EXPECT_EQ(decoder.finish(), "");
}

}  // namespace
}  // namespace vorl::base
