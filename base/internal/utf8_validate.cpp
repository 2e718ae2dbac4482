// The lookup method for UTF-8 validation (Keiser and Lemire, "Validating
// UTF-8 in less than one instruction per byte"): three table lookups on the
// nibbles of each byte and the byte before it flag every ill-formed pair,
// and the bytes two and three before a position tell where continuation
// bytes must stand. Blocks of ASCII skip all of it.
#include "base/internal/utf8_validate.hpp"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vorl::base::internal {

#if defined(__x86_64__)
namespace {

constexpr char kTooShort = 1 << 0;   // a lead or ASCII followed by a lead or ASCII
constexpr char kTooLong = 1 << 1;    // ASCII followed by a continuation
constexpr char kOverlong3 = 1 << 2;  // E0 80..9F
constexpr char kTooLarge = 1 << 3;   // above U+10FFFF
constexpr char kSurrogate = 1 << 4;  // ED A0..BF
constexpr char kOverlong2 = 1 << 5;  // C0, C1
constexpr char kTooLarge1000 = 1 << 6;
constexpr char kOverlong4 = 1 << 6;                    // F0 80..8F
constexpr char kTwoConts = static_cast<char>(1 << 7);  // a continuation followed by one
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;

struct Checker {
  __m128i error = _mm_setzero_si128();
  __m128i prev_input = _mm_setzero_si128();
  __m128i prev_incomplete = _mm_setzero_si128();

  __attribute__((target("ssse3"))) static __m128i high_nibbles(__m128i v) {
    return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
  }

  __attribute__((target("ssse3"))) static __m128i special_cases(__m128i input, __m128i prev1) {
    const __m128i byte_1_high_table = _mm_setr_epi8(
        kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
        kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
        kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
    const __m128i byte_1_low_table = _mm_setr_epi8(
        kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
        kCarry | kTooLarge, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000 | kSurrogate, kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000);
    const __m128i byte_2_high_table = _mm_setr_epi8(
        kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
        kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
        kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
        kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
        kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort,
        kTooShort);
    const __m128i byte_1_high = _mm_shuffle_epi8(byte_1_high_table, high_nibbles(prev1));
    const __m128i byte_1_low =
        _mm_shuffle_epi8(byte_1_low_table, _mm_and_si128(prev1, _mm_set1_epi8(0x0F)));
    const __m128i byte_2_high = _mm_shuffle_epi8(byte_2_high_table, high_nibbles(input));
    return _mm_and_si128(_mm_and_si128(byte_1_high, byte_1_low), byte_2_high);
  }

  // Where the byte two or three back leads a three- or four-byte character,
  // this byte must be a continuation: those positions carry 0x80.
  __attribute__((target("ssse3"))) static __m128i must_continue(__m128i prev2, __m128i prev3) {
    const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    return _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
  }

  __attribute__((target("ssse3"))) void check_block(__m128i input) {
    if (_mm_movemask_epi8(input) == 0) {
      error = _mm_or_si128(error, prev_incomplete);
      return;
    }
    const __m128i prev1 = _mm_alignr_epi8(input, prev_input, 15);
    const __m128i prev2 = _mm_alignr_epi8(input, prev_input, 14);
    const __m128i prev3 = _mm_alignr_epi8(input, prev_input, 13);
    error = _mm_or_si128(error,
                         _mm_xor_si128(must_continue(prev2, prev3), special_cases(input, prev1)));
    // A lead in the last three bytes whose character the block does not finish.
    const __m128i max_value = _mm_setr_epi8(
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
        static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
    prev_incomplete = _mm_subs_epu8(input, max_value);
    prev_input = input;
  }
};

__attribute__((target("ssse3"))) bool validate_ssse3(const unsigned char* data, std::size_t size) {
  Checker checker;
  std::size_t at = 0;
  for (; at + 16 <= size; at += 16) {
    checker.check_block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)));
  }
  if (at < size) {
    unsigned char tail[16] = {};  // padded with ASCII
    std::memcpy(tail, data + at, size - at);
    checker.check_block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tail)));
  }
  const __m128i error = _mm_or_si128(checker.error, checker.prev_incomplete);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace

bool validate_utf8_vectorized(const unsigned char* data, std::size_t size, bool& answered) {
  static const bool kSupported = __builtin_cpu_supports("ssse3");
  answered = kSupported;
  return kSupported && validate_ssse3(data, size);
}

#else

bool validate_utf8_vectorized(const unsigned char*, std::size_t, bool& answered) {
  answered = false;
  return false;
}

#endif

}  // namespace vorl::base::internal
