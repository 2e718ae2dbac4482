// The classes the split pattern tells characters apart by, for characters
// beyond ASCII, as the regex engine itself has them: the hand split then
// agrees with the pattern on every script, whatever Unicode version the
// engine was built with.
#pragma once

namespace vorl::core::tokens::internal {

enum class CharClass : unsigned char { Letter, Number, WhiteSpace, Other };

// \p{L}, \p{N}, Unicode's White_Space (as split_pattern.hpp spells it out) or
// none of these. The engine is asked about a block of 256 code points the
// first time one of them is met; the answers are kept for the life of the
// process (at most about a megabyte) and shared by all threads.
[[nodiscard]] CharClass char_class(char32_t code_point);

}  // namespace vorl::core::tokens::internal
