// Byte-pair merging of one pre-tokenised piece: how many tokens it becomes.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/tokens/internal/bpe_ranks.hpp"

namespace vorl::core::tokens::internal {

// The number of tokens `piece` is encoded as: a piece that is itself a token
// is one; otherwise, starting from single bytes, the adjacent pair whose
// joined bytes have the lowest rank is merged (the leftmost of equal ranks),
// until no adjacent pair is a token. Every single byte must be a token of
// `ranks`. Linear in the piece's length for a table in which every token
// ranks above the tokens it is made of (as a learnt encoding's do), else
// O(n log n); thread-safe. A piece this thread merged lately is answered
// from its recent counts (piece_counts.hpp).
[[nodiscard]] std::size_t count_piece_tokens(std::string_view piece, const BpeRanks& ranks);

}  // namespace vorl::core::tokens::internal
