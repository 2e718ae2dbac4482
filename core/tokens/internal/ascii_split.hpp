// The split of the cl100k_base pattern worked out by hand for ASCII text,
// most of what a conversation holds, at a fraction of the regex engine's cost
// per piece. Where a character beyond ASCII could change the piece, it gives
// no answer and the caller asks the pattern itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vorl::core::tokens::internal {

// The split pattern ascii_piece_end stands for, as the encoding's data spells it.
inline constexpr std::string_view kAsciiSplitPattern =
    R"re((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)re";

// Where the pattern's match at `pos` (< text.size()) ends, when every
// character it depends on is ASCII; nothing otherwise. The pattern matches
// at every place, so the piece always starts at `pos`.
[[nodiscard]] std::optional<std::size_t> ascii_piece_end(std::string_view text, std::size_t pos);

}  // namespace vorl::core::tokens::internal
