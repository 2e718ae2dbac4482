// Unicode-aware small text operations through ICU: the White_Space property,
// full lower-casing and trimming.
#pragma once

#include <string>
#include <string_view>

namespace vorl::base {

// The Unicode White_Space property.
[[nodiscard]] bool is_white_space(char32_t code_point);

// Full Unicode lower-casing (root locale); invalid UTF-8 becomes U+FFFD.
[[nodiscard]] std::string lower_case(std::string_view text);

// `text` without White_Space characters at either end.
[[nodiscard]] std::string_view trim_space(std::string_view text);

}  // namespace vorl::base
