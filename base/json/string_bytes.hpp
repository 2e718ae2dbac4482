// What a byte is to a JSON string, for the reader's scan through a string and
// the writer's through a text: one table both take.
#pragma once

#include <array>
#include <cstdint>

namespace vorl::base::json {

enum StringByte : std::uint8_t {
  kPlainByte = 0,    // ASCII that stands in a string as it is
  kSpecialByte = 1,  // quote, backslash, a control character: ends the reader's scan, escaped by the writer
  kUtf8Byte = 2,     // from 0x80: part of a multi-byte character, whose UTF-8 must be checked
};

inline constexpr std::array<StringByte, 256> kStringBytes = [] {
  std::array<StringByte, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = kSpecialByte;
  table['"'] = kSpecialByte;
  table['\\'] = kSpecialByte;
  for (int c = 0x80; c < 0x100; ++c) table[c] = kUtf8Byte;
  return table;
}();

}  // namespace vorl::base::json
