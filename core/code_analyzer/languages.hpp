// The table from file extension to language name, and the language filter.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorl::core::code_analyzer {

// Lower-case extension (no dot) to language name; 43 entries.
[[nodiscard]] std::unordered_map<std::string, std::string> language_for_extension();

// An empty filter admits every language; otherwise some entry must equal the
// extension's language under ASCII case-insensitive comparison.
[[nodiscard]] bool language_allowed(std::string_view extension,
                                    const std::vector<std::string>& filter);

}  // namespace vorl::core::code_analyzer
