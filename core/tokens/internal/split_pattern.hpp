// The encoding's split pattern in the terms of our regex engine.
#pragma once

#include <string>
#include <string_view>

namespace vorl::core::tokens::internal {

// `pattern` with every \s and \S spelt out as Unicode's White_Space
// property, which is what the reference tokenizer's engine means by them.
// PCRE2's \s also takes U+180E, which Unicode no longer counts as white
// space; left as it is, " \u180Eabc" would split differently. A \S inside
// a character class has no spelt-out form and is kept as written.
[[nodiscard]] std::string with_unicode_white_space(std::string_view pattern);

}  // namespace vorl::core::tokens::internal
