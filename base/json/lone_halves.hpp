// A UTF-16 half that came without its other half, as a stream's reader keeps
// it in a piece of text (Reader::read_piece): the three bytes of its code
// point (ED A0..BF 80..BF), the form UTF-8 itself leaves out. No well-formed
// text holds them, so they cannot be mistaken for a character the service sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorl::base::json {

[[nodiscard]] constexpr bool is_high_half(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
[[nodiscard]] constexpr bool is_low_half(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The character a high and a low half stand for together.
[[nodiscard]] constexpr char32_t joined_halves(std::uint32_t high, std::uint32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

inline constexpr std::size_t kLoneHalfSize = 3;

inline void append_lone_half(std::string& out, std::uint32_t unit) {
  out += static_cast<char>(0xE0 | (unit >> 12));
  out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (unit & 0x3F));
}

// The half kept at `at`, if one is there.
[[nodiscard]] inline std::optional<std::uint32_t> lone_half_at(std::string_view text, std::size_t at) {
  if (at > text.size() || text.size() - at < kLoneHalfSize) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[at]);
  const auto second = static_cast<unsigned char>(text[at + 1]);
  const auto third = static_cast<unsigned char>(text[at + 2]);
  if (lead != 0xED || second < 0xA0 || second > 0xBF || (third & 0xC0) != 0x80) return std::nullopt;
  return 0xD000u | (static_cast<std::uint32_t>(second & 0x3F) << 6) | (third & 0x3Fu);
}

}  // namespace vorl::base::json
