// Eight bytes at a time while the page allows, then byte by byte.
#include "core/wiki/ascii_lower.hpp"

#include <cstdint>
#include <cstring>

namespace vorl::core::wiki {
namespace {

// Eight bytes at a time: the bytes 'A'..'Z' gain 0x20, every other byte
// (bytes of multi-byte characters included) stays as it is.
std::uint64_t lower_ascii_word(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101u;
  constexpr std::uint64_t kHigh = 0x8080'8080'8080'8080u;
  const std::uint64_t low7 = word & ~kHigh;
  const std::uint64_t at_least_a = low7 + kOnes * (0x80 - 'A');
  const std::uint64_t above_z = low7 + kOnes * (0x7F - 'Z');
  const std::uint64_t upper = (at_least_a ^ above_z) & ~word & kHigh;
  return word | (upper >> 2);
}

}  // namespace

// The size handed to the callback may be the grown capacity rather than the
// size asked for (g++ 12's library does that), so the page's own size bounds
// the loop.
void lower_ascii_into(std::string_view text, std::string& out) {
  const std::size_t size = text.size();
  out.resize_and_overwrite(size, [&](char* data, std::size_t /*capacity*/) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, 8);
      word = lower_ascii_word(word);
      std::memcpy(data + i, &word, 8);
    }
    for (; i < size; ++i) {
      const char c = text[i];
      data[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    return size;
  });
}

}  // namespace vorl::core::wiki
