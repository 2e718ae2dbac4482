// Joining UTF-16 halves across the pieces of a streamed text.
#include "llm/providers/surrogate_halves.hpp"

#include "base/json/lone_halves.hpp"
#include "base/utf8.hpp"

namespace vorl::llm::providers {

using base::json::is_high_half;
using base::json::is_low_half;
using base::json::kLoneHalfSize;
using base::json::lone_half_at;

std::string HalvesJoiner::take(std::string_view piece) {
  std::string out;
  std::size_t i = 0;
  if (high_ && !piece.empty()) {
    const auto low = lone_half_at(piece, 0);
    if (low && is_low_half(*low)) {
      base::append_code_point(out, base::json::joined_halves(*high_, *low));
      i = kLoneHalfSize;
    } else {
      out += base::kReplacementUtf8;
    }
    high_.reset();
  }
  // A kept half begins with 0xED, as do some characters of the Hangul block.
  while (i < piece.size()) {
    const std::size_t at = piece.find('\xED', i);
    if (at == std::string_view::npos) {
      out.append(piece, i);
      break;
    }
    out.append(piece, i, at - i);
    const auto half = lone_half_at(piece, at);
    if (!half) {
      out += piece[at];
      i = at + 1;
      continue;
    }
    i = at + kLoneHalfSize;
    if (is_high_half(*half) && i == piece.size()) {
      high_ = *half;
    } else {
      out += base::kReplacementUtf8;
    }
  }
  return out;
}

std::string HalvesJoiner::flush() {
  if (!high_) return {};
  high_.reset();
  return std::string(base::kReplacementUtf8);
}

}  // namespace vorl::llm::providers
