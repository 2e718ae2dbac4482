// The data of a byte-pair encoding in the form the tiktoken package ships it:
// a JSON object with the split pattern ("pat_str"), the special tokens
// ("special_tokens", text to rank) and the merge ranks ("bpe_ranks").
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/tokens/internal/bpe_ranks.hpp"

namespace vorl::core::tokens::internal {

struct EncodingData {
  std::string pattern;
  std::vector<std::string> special_tokens;
  BpeRanks ranks;
};

// "bpe_ranks" holds lines of space-separated fields: a marker, the rank of
// the line's first token in decimal, then each token's bytes in base64 with
// consecutive ranks. Fails with a short reason when the data is malformed
// or lacks one of the 256 single-byte tokens that merging starts from.
[[nodiscard]] std::expected<EncodingData, std::string> read_encoding_data(std::string_view json);

}  // namespace vorl::core::tokens::internal
