// Pattern extractor for C (and C++) text: function-like lines, named
// structures, calls and includes.
#include "core/code_analyzer/pattern_support.hpp"

namespace vorl::core::code_analyzer {

std::unique_ptr<PatternExtractor> make_c_pattern_extractor() {
  static const PatternTable table{.language_name = "c",
                                  .functions = {{patterns::kCFunction}},
                                  .parameter_rule = ParameterRule::C,
                                  .void_is_empty = true,
                                  .classes = {patterns::kCStructure},
                                  .imports = {patterns::kCInclude}};
  return std::make_unique<TablePatternExtractor>(table);
}

}  // namespace vorl::core::code_analyzer
