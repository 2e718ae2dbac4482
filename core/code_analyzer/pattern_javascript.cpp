// Pattern extractor for JavaScript and TypeScript text: declarations,
// variable-bound functions, classes with method-like lines, calls and
// import/require modules.
#include "core/code_analyzer/pattern_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Method-like lines anywhere below the class header, the constructor left out.
std::optional<std::vector<std::string>> js_methods_below(std::string_view rest) {
  std::vector<std::string> names;
  for (const auto& m : all_matches(patterns::kJsMethod, rest)) {
    if (m[1] != "constructor") names.emplace_back(m[1]);
  }
  if (names.empty()) return std::nullopt;
  return names;
}

}  // namespace

// Declarations first (with their parameters), then arrow functions, then
// function expressions; all import matches precede all require matches.
std::unique_ptr<PatternExtractor> make_javascript_pattern_extractor() {
  static const PatternTable table{.language_name = "javascript",
                                  .functions = {{patterns::kJsDeclaration},
                                                {patterns::kJsArrow, false},
                                                {patterns::kJsExpression, false}},
                                  .parameter_rule = ParameterRule::Python,
                                  .classes = {patterns::kJsClass},
                                  .methods_below = js_methods_below,
                                  .calls = patterns::kJsCall,
                                  .imports = {patterns::kJsImport, patterns::kJsRequire},
                                  .import_separator = "/"};
  return std::make_unique<TablePatternExtractor>(table);
}

}  // namespace vorl::core::code_analyzer
