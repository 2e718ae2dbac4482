// Language name to extractor, for both tiers.
#include "core/code_analyzer/extractor.hpp"

#include "core/code_analyzer/text_helpers.hpp"

namespace vorl::core::code_analyzer {

std::unique_ptr<SyntaxTreeExtractor> syntax_tree_extractor_for(std::string_view language) {
  const std::string name = lower_case(language);
  if (name == "c" || name == "cpp") return make_c_syntax_tree_extractor();
  if (name == "go") return make_go_syntax_tree_extractor();
  if (name == "rust") return make_rust_syntax_tree_extractor();
  if (name == "java") return make_java_syntax_tree_extractor();
  if (name == "python") return make_python_syntax_tree_extractor();
  if (name == "javascript") return make_javascript_syntax_tree_extractor();
  if (name == "typescript") return make_typescript_syntax_tree_extractor();
  return nullptr;
}

std::unique_ptr<PatternExtractor> pattern_extractor_for(std::string_view language) {
  const std::string name = lower_case(language);
  if (name == "c" || name == "cpp") return make_c_pattern_extractor();
  if (name == "go") return make_go_pattern_extractor();
  if (name == "rust") return make_rust_pattern_extractor();
  if (name == "java") return make_java_pattern_extractor();
  if (name == "python") return make_python_pattern_extractor();
  if (name == "javascript" || name == "typescript") return make_javascript_pattern_extractor();
  return nullptr;
}

}  // namespace vorl::core::code_analyzer
