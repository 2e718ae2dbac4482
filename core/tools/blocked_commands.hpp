// The commands the command tool refuses to run unless told otherwise: fixed
// substrings looked for in the lower-cased command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorl::core::tools {

// The blocked patterns (lower case, in list order) that occur anywhere in
// `command`, compared without regard to case or word boundaries.
[[nodiscard]] std::vector<std::string_view> blocked_patterns_in(std::string_view command);

// The text a refused command answers with.
[[nodiscard]] std::string blocked_command_text(const std::vector<std::string_view>& patterns);

}  // namespace vorl::core::tools
