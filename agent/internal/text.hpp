// Unicode text helpers of the agent runtime: full lower-casing and trimming
// of White_Space characters.
#pragma once

#include <string>
#include <string_view>

namespace vorl::agent::internal {

// Full Unicode lower-casing (root locale); invalid UTF-8 becomes U+FFFD.
[[nodiscard]] std::string lower_case(std::string_view text);

// `text` without Unicode White_Space characters at either end.
[[nodiscard]] std::string_view trim_space(std::string_view text);

}  // namespace vorl::agent::internal
