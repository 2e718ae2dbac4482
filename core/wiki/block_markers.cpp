// The sixteen-place tries use the compiler's vector types, one compare per
// byte of the marker tried; on a machine without vector registers they are
// plain loops, still linear.
#include "core/wiki/block_markers.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace vorl::core::wiki {
namespace {

using Block = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t kBlock = sizeof(Block);
constexpr std::string_view kIdStart = "{#b-";

Block load(const char* at) {
  Block block;
  std::memcpy(&block, at, kBlock);
  return block;
}

// Where `first` stands at a place of the block and `last` `span` places
// further on: a byte of all ones for each such place, in text order from the
// low byte of `low`.
struct Places {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
};
Places candidates(const char* at, unsigned char first, unsigned char last, std::size_t span) {
  const auto both = (load(at) == first) & (load(at + span) == last);
  std::uint64_t halves[2];
  std::memcpy(halves, &both, sizeof halves);
  return {halves[0], halves[1]};
}

// How many bytes of `lanes` are all ones (each is all ones or all zeros):
// their low bits summed into the top byte, without a popcount instruction.
std::size_t bytes_set(std::uint64_t lanes) {
  constexpr std::uint64_t kLowBits = 0x0101'0101'0101'0101u;
  return static_cast<std::size_t>(((lanes & kLowBits) * kLowBits) >> 56);
}

bool marker_at(std::string_view text, std::size_t at, std::string_view marker) {
  return text.size() - at >= marker.size() &&
         std::memcmp(text.data() + at, marker.data(), marker.size()) == 0;
}

bool is_identifier_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The white space of the trailing-identifier pattern among ASCII bytes.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::size_t find_marker(std::string_view text, std::string_view marker, std::size_t from) {
  const std::size_t span = marker.size() - 1;
  const auto first = static_cast<unsigned char>(marker.front());
  const auto last = static_cast<unsigned char>(marker.back());
  std::size_t at = from;
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + span + kBlock <= text.size(); at += kBlock) {
      const Places places = candidates(text.data() + at, first, last, span);
      if ((places.low | places.high) == 0) continue;
      for (const auto& [bytes, offset] : {std::pair{places.low, 0}, std::pair{places.high, 8}}) {
        for (std::uint64_t left = bytes; left != 0;) {
          const int bit = std::countr_zero(left);
          const std::size_t place = at + static_cast<std::size_t>(offset + bit / 8);
          if (marker_at(text, place, marker)) return place;
          left &= ~(std::uint64_t{0xFF} << (bit / 8 * 8));
        }
      }
    }
  }
  for (; at < text.size(); ++at) {
    if (marker_at(text, at, marker)) return at;
  }
  return std::string_view::npos;
}

std::optional<MarkedId> find_marked_id(std::string_view text, std::string_view marker,
                                       std::string_view closer, std::size_t from) {
  const std::size_t opening = marker.size() - 2;  // the identifier's "b-" ends the marker
  for (std::size_t at = find_marker(text, marker, from); at != std::string_view::npos;
       at = find_marker(text, marker, at + 1)) {
    std::size_t end = at + marker.size();
    while (end < text.size() && is_identifier_byte(text[end])) ++end;
    // No marker starts among the letters and digits (its first byte is none
    // of them), so each byte is looked at once: linear.
    if (end > at + marker.size() && text.substr(end, closer.size()) == closer) {
      return MarkedId{at, end + closer.size(), text.substr(at + opening, end - at - opening)};
    }
  }
  return std::nullopt;
}

std::size_t count_line_feeds(std::string_view text) {
  std::size_t count = 0;
  std::size_t at = 0;
  for (; at + kBlock <= text.size(); at += kBlock) {
    const auto feeds = load(text.data() + at) == static_cast<unsigned char>('\n');
    std::uint64_t halves[2];
    std::memcpy(halves, &feeds, sizeof halves);
    count += bytes_set(halves[0]) + bytes_set(halves[1]);
  }
  for (; at < text.size(); ++at) count += text[at] == '\n' ? 1 : 0;
  return count;
}

std::optional<std::string_view> without_trailing_id(std::string_view line) {
  if (line.empty() || line.back() != '}') return line;
  std::size_t start = line.size() - 1;  // of the identifier's letters and digits
  while (start > 0 && is_identifier_byte(line[start - 1])) --start;
  if (start == line.size() - 1 || start < kIdStart.size() ||
      line.substr(start - kIdStart.size(), kIdStart.size()) != kIdStart) {
    return line;
  }
  std::size_t end = start - kIdStart.size();
  while (end > 0 && is_ascii_space(line[end - 1])) --end;
  if (end > 0 && static_cast<unsigned char>(line[end - 1]) >= 0x80) return std::nullopt;
  return line.substr(0, end);
}

}  // namespace vorl::core::wiki
