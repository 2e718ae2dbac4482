// The split of the cl100k_base pattern worked out by hand, at a fraction of
// the regex engine's cost per piece. Characters are classed as the engine
// classes them (char_classes.hpp); the one place where the engine's
// caseless matching would also count (an apostrophe before a character
// beyond ASCII) gives no answer, and the caller asks the pattern itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vorl::core::tokens::internal {

// The split pattern hand_piece_end stands for, as the encoding's data spells it.
inline constexpr std::string_view kHandSplitPattern =
    R"re((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)re";

// Where the pattern's match at `pos` (< text.size()) in valid UTF-8 ends, or
// nothing where the pattern must be asked. The pattern matches at every
// place, so the piece always starts at `pos`.
[[nodiscard]] std::optional<std::size_t> hand_piece_end(std::string_view text, std::size_t pos);

}  // namespace vorl::core::tokens::internal
