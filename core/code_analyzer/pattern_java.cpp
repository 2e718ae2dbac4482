// Pattern extractor for Java text: method-like lines, classes, calls and
// single-type imports.
#include "core/code_analyzer/pattern_support.hpp"

namespace vorl::core::code_analyzer {

std::unique_ptr<PatternExtractor> make_java_pattern_extractor() {
  static const PatternTable table{.language_name = "java",
                                  .functions = {{patterns::kJavaFunction}},
                                  .parameter_rule = ParameterRule::Java,
                                  .classes = {patterns::kJavaClass},
                                  .imports = {patterns::kJavaImport},
                                  .import_separator = "."};
  return std::make_unique<TablePatternExtractor>(table);
}

}  // namespace vorl::core::code_analyzer
