// Small text operations of the code analyzer: words, the parameter-name
// rules of the pattern extractors, folder texts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode_text.hpp"

namespace vorl::core::code_analyzer {

// White space is the Unicode White_Space property throughout.
using base::lower_case;
using base::trim_space;
// Maximal runs of non-white-space characters, in order.
[[nodiscard]] std::vector<std::string_view> split_words(std::string_view text);

enum class ParameterRule { C, Go, Java, Python, Rust };

// One name per comma-separated part of `text` (commas never nest), empty
// names included. The JavaScript pattern extractor uses the Python rule.
[[nodiscard]] std::vector<std::string> split_parameter_names(std::string_view text,
                                                             ParameterRule rule);

// The path as text (invalid sequences as U+FFFD) with every "\" made "/".
[[nodiscard]] std::string folder_path_text(const std::filesystem::path& folder);

// The path as text, invalid sequences replaced by U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// The part of `text` after the last `separator`; all of it when there is none.
[[nodiscard]] std::string_view after_last(std::string_view text, std::string_view separator);

// `text` with every occurrence of `what` removed.
[[nodiscard]] std::string remove_all(std::string text, std::string_view what);

}  // namespace vorl::core::code_analyzer
