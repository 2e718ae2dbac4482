// Pattern extractor for Go text: functions, struct and interface types,
// calls and single quoted imports.
#include "core/code_analyzer/pattern_support.hpp"

namespace vorl::core::code_analyzer {

// Struct types come first, then interface types. The import pattern's
// grouped alternative captures no path and so gives no edge.
std::unique_ptr<PatternExtractor> make_go_pattern_extractor() {
  static const PatternTable table{.language_name = "go",
                                  .functions = {{patterns::kGoFunction}},
                                  .parameter_rule = ParameterRule::Go,
                                  .classes = {patterns::kGoStruct, patterns::kGoInterface},
                                  .imports = {patterns::kGoImport},
                                  .import_separator = "/"};
  return std::make_unique<TablePatternExtractor>(table);
}

}  // namespace vorl::core::code_analyzer
