// Pieces shared by the pattern extractors: compiling their fixed patterns,
// taking successive matches, match lines, parameter lists and the call scan.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex.hpp"
#include "core/code_analyzer/patterns.hpp"
#include "core/code_analyzer/records.hpp"
#include "core/code_analyzer/text_helpers.hpp"

namespace vorl::core::code_analyzer {

// Compiles one of the extractors' fixed patterns; they always compile, so a
// failure is logged and yields no matches.
[[nodiscard]] std::optional<base::Regex> compile_pattern(std::string_view pattern);

// Successive non-overlapping matches, left to right. A search that hits the
// engine's limits ends the scan with the matches found so far.
[[nodiscard]] std::vector<base::RegexMatch> all_matches(const std::optional<base::Regex>& regex,
                                                        std::string_view text);

// 1 + the line feeds before the start of the whole match.
[[nodiscard]] std::uint64_t match_line(std::string_view text, const base::RegexMatch& match);

// `params` of a captured parameter text: absent when it is blank (or, with
// `void_is_empty`, exactly "void" after trimming), else one name per comma.
[[nodiscard]] std::optional<std::vector<std::string>> pattern_params(std::string_view text,
                                                                     ParameterRule rule,
                                                                     bool void_is_empty = false);

enum class CallerRule {
  FirstAbove,    // the first listed function that starts above the call
  NearestAbove,  // the function with the greatest line above the call
};

// Call edges from the matches of `call_pattern` whose group 1 names one of
// `functions`; each from->to pair once.
[[nodiscard]] std::vector<CallEdge> pattern_calls(std::string_view source, std::string_view file,
                                                  const std::vector<FunctionDef>& functions,
                                                  std::string_view call_pattern,
                                                  CallerRule rule);

}  // namespace vorl::core::code_analyzer
