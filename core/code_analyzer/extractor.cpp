// Language name to extractor, for both tiers.
#include "core/code_analyzer/extractor.hpp"

#include <algorithm>
#include <iterator>

#include "core/code_analyzer/text_helpers.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Finds a language's row in one constant table and calls the factory stored there, so each lookup
// builds a new extractor that the caller owns. Both public lookups share registration_for, and an
// unknown name gives a null pointer instead of an error.
struct Registration {
  std::string_view language;
  std::unique_ptr<SyntaxTreeExtractor> (*syntax_tree)();
  std::unique_ptr<PatternExtractor> (*pattern)();
};

// Both tiers accept the same names, so the pattern tier is reached only for
// a language that would lose its syntax-tree extractor.
constexpr Registration kRegistrations[] = {
    {"c", make_c_syntax_tree_extractor, make_c_pattern_extractor},
    {"cpp", make_c_syntax_tree_extractor, make_c_pattern_extractor},
    {"go", make_go_syntax_tree_extractor, make_go_pattern_extractor},
    {"rust", make_rust_syntax_tree_extractor, make_rust_pattern_extractor},
    {"java", make_java_syntax_tree_extractor, make_java_pattern_extractor},
    {"python", make_python_syntax_tree_extractor, make_python_pattern_extractor},
    {"javascript", make_javascript_syntax_tree_extractor, make_javascript_pattern_extractor},
    {"typescript", make_typescript_syntax_tree_extractor, make_javascript_pattern_extractor},
};

// Matches the whole lower-cased name: "TypeScript" becomes "typescript" and finds its row, while
// "ruby" or an empty name gives nullptr. The returned pointer refers to the static table, so it
// stays valid and must not be freed.
const Registration* registration_for(std::string_view language) {
  const std::string name = lower_case(language);
  const auto it = std::ranges::find(kRegistrations, name, &Registration::language);
  return it == std::end(kRegistrations) ? nullptr : &*it;
}

}  // namespace

// The null check must come before the call through the row's function pointer.
std::unique_ptr<SyntaxTreeExtractor> syntax_tree_extractor_for(std::string_view language) {
  const Registration* r = registration_for(language);
  return r ? r->syntax_tree() : nullptr;
}

std::unique_ptr<PatternExtractor> pattern_extractor_for(std::string_view language) {
  const Registration* r = registration_for(language);
  return r ? r->pattern() : nullptr;
}

}  // namespace vorl::core::code_analyzer
