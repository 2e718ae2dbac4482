// The shared body of the pattern extractors: compiling their fixed patterns,
// taking successive matches with their lines, parameter lists, the call scan,
// and an extractor driven by a table of one language's patterns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex.hpp"
#include "core/code_analyzer/extractor.hpp"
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
[[nodiscard]] std::vector<base::RegexMatch> all_matches(std::string_view pattern,
                                                        std::string_view text);

// Lines of match starts in one text: 1 + the line feeds before the start of
// the whole match. Counting goes on from the previous start, so matches
// taken in text order cost one pass over the text.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}
  [[nodiscard]] std::uint64_t line_of(const base::RegexMatch& match);

 private:
  std::string_view text_;
  std::size_t counted_to_ = 0;
  std::uint64_t line_ = 1;
};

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

// One pattern whose group 1 names a function; group 2, when `with_params`,
// holds its parameter text.
struct FunctionPattern {
  std::string_view pattern{};
  bool with_params = true;
};

// The patterns of one language. Each list is run in order over the whole
// text, and its results follow those of the patterns before it.
struct PatternTable {
  std::string_view language_name{};
  std::vector<FunctionPattern> functions{};
  ParameterRule parameter_rule = ParameterRule::C;
  bool void_is_empty = false;
  std::vector<std::string_view> classes{};  // group 1 names a class
  // Finds a class's methods in the text after its header; without it the
  // classes have no methods.
  std::optional<std::vector<std::string>> (*methods_below)(std::string_view rest) = nullptr;
  std::string_view calls = patterns::kCall;
  CallerRule caller_rule = CallerRule::FirstAbove;
  std::vector<std::string_view> imports{};  // group 1 is the imported path
  // The symbol is the part of the path after its last separator; with no
  // separator it is the whole path.
  std::string_view import_separator{};
};

// A pattern extractor that does what its table says; languages with rules
// of their own override the operations that differ.
class TablePatternExtractor : public PatternExtractor {
 public:
  explicit TablePatternExtractor(const PatternTable& table) : table_(table) {}

  [[nodiscard]] std::vector<FunctionDef> functions(std::string_view source,
                                                   std::string_view file) const override;
  [[nodiscard]] std::vector<ClassDef> classes(std::string_view source,
                                              std::string_view file) const override;
  [[nodiscard]] std::vector<CallEdge> calls(
      std::string_view source, std::string_view file,
      const std::vector<FunctionDef>& functions) const override;
  // Matches whose path is empty give no edge.
  [[nodiscard]] std::vector<ImportEdge> imports(std::string_view source,
                                                std::string_view file) const override;
  [[nodiscard]] std::string_view name() const override { return table_.language_name; }

 private:
  const PatternTable& table_;
};

}  // namespace vorl::core::code_analyzer
